// Internal include path of the public header.
#ifndef KORVELAN_SRC_CONFIG_CONFIG_ENGINE_H_
#define KORVELAN_SRC_CONFIG_CONFIG_ENGINE_H_

#include "korvelan/config/config_engine.h"

#endif  // KORVELAN_SRC_CONFIG_CONFIG_ENGINE_H_
