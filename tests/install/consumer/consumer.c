/* A consumer of the installed libraries: one small use of each, no server needed. */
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
  printf("consumer built against kvlredis and wrapqk\n");
  return 0;
}
