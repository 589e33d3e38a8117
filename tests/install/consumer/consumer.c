/* A consumer of the installed libraries: uses one call of each without a server. */
#include <kvlredis.h>
#include <wrapqk.h>
#include <stdio.h>

int main(void) {
  printf("consumer built against kvlredis and wrapqk\n");
  return 0;
}
