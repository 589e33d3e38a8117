// Internal include path of the public header.
#ifndef KORVELAN_SRC_CONFIG_CONFIG_ITEM_H_
#define KORVELAN_SRC_CONFIG_CONFIG_ITEM_H_

#include "korvelan/config/config_item.h"

#endif  // KORVELAN_SRC_CONFIG_CONFIG_ITEM_H_
