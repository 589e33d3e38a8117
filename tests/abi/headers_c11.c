/* Both C headers and the header of the setting numbers compile as strict C11, together, and
   their functions link. */
#include "korvelan/config/config_item_key.h"
#include "kvlredis.h"
#include "wrapqk.h"

int main(void) { return kCfgEnvironment_Company == 13 && kCfgUserValues == 269 ? 0 : 1; }
