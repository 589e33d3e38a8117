/* A consumer of the installed libraries: one small use of each, no server needed. */
#include <korvelan/config/config_item_key.h>
#include <kvlredis.h>
#include <stdio.h>
#include <wrapqk.h>

int main(void) {
  void* map = QKNumMapCreate();
  if (map == NULL || !QKNumMapInsert(map, 7, u"seven") || QKNumMapSize(map) != 1) {
    fprintf(stderr, "wrapqk map failed\n");
    return 1;
  }
  QKNumMapDelete(map);
  kvlRedisDelete(NULL); /* a null handle is accepted */
  if (kCfgEnvironment_Company != 13) {
    fprintf(stderr, "the setting numbers are not the installed ones\n");
    return 1;
  }
  printf("consumer built against kvlredis %d.%d.%d and wrapqk %d.%d.%d\n", KVLREDIS_VERSION_MAJOR,
         KVLREDIS_VERSION_MINOR, KVLREDIS_VERSION_PATCH, WRAPQK_VERSION_MAJOR, WRAPQK_VERSION_MINOR,
         WRAPQK_VERSION_PATCH);
  return 0;
}
