# Writes <out> from the one list of known settings (src/config/config_keys.inc): the header that
# C and C++ callers include for the ConfigItemKey names. Written only when its text changes, so
# a re-run of cmake rebuilds nothing; the list is a configure dependency.
function(korvelan_write_config_item_key list out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} rows REGEX "^KORVELAN_CONFIG_KEY\\(")
  set(pattern "^KORVELAN_CONFIG_KEY\\(([A-Za-z0-9_]+), ([0-9]+), u\"([^\"]*)\", u\"([^\"]*)\", (k[A-Za-z]+)\\)$")
  set(body "")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "${pattern}")
      message(FATAL_ERROR "${list}: cannot read the row: ${row}")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(number "${CMAKE_MATCH_2}")
    set(section "${CMAKE_MATCH_3}")
    set(key "${CMAKE_MATCH_4}")
    set(flag "${CMAKE_MATCH_5}")
    if(key STREQUAL "")
      set(where "[${section}], the key named by the suffix")
    else()
      set(where "[${section}] ${key}")
    endif()
    if(flag STREQUAL "kUser")
      set(scope "per user")
    else()
      set(scope "shared")
    endif()
    string(APPEND body "  ${name} = ${number}, /* ${where}; ${scope} */\n")
  endforeach()
  set(text "/* The numbers of the known settings of the configuration store (kvlConf functions,
   korvelan::config::ConfigStore). Generated from src/config/config_keys.inc by cmake; do not
   edit. Each name reads kCfg<Section>_<Key> in letters and digits; a whole section whose key
   names the caller gives as the suffix reads kCfg<Section>. Numbers without a name (129, 241,
   259) name no setting. C and C++ callers can both include this header. */
#ifndef KORVELAN_CONFIG_CONFIG_ITEM_KEY_H_
#define KORVELAN_CONFIG_CONFIG_ITEM_KEY_H_

#ifdef __cplusplus
#include <cstdint>
enum ConfigItemKey : std::int32_t {
#else
enum ConfigItemKey {
#endif
${body}};

#endif /* KORVELAN_CONFIG_CONFIG_ITEM_KEY_H_ */
")
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
endfunction()
