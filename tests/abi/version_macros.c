/* Prints the version macros of both C headers, for check_version.sh. */
#include <stdio.h>

#include "kvlredis.h"
#include "wrapqk.h"

int main(void) {
  printf("kvlredis %d.%d.%d\n", KVLREDIS_VERSION_MAJOR, KVLREDIS_VERSION_MINOR,
         KVLREDIS_VERSION_PATCH);
  printf("wrapqk %d.%d.%d\n", WRAPQK_VERSION_MAJOR, WRAPQK_VERSION_MINOR, WRAPQK_VERSION_PATCH);
  return 0;
}
