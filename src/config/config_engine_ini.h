// Internal include path of the public header.
#ifndef KORVELAN_SRC_CONFIG_CONFIG_ENGINE_INI_H_
#define KORVELAN_SRC_CONFIG_CONFIG_ENGINE_INI_H_

#include "korvelan/config/config_engine_ini.h"

#endif  // KORVELAN_SRC_CONFIG_CONFIG_ENGINE_INI_H_
