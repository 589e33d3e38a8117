// Internal include path of the public header.
#ifndef KORVELAN_SRC_CONFIG_CONFIG_STORE_H_
#define KORVELAN_SRC_CONFIG_CONFIG_STORE_H_

#include "korvelan/config/config_store.h"

#endif  // KORVELAN_SRC_CONFIG_CONFIG_STORE_H_
