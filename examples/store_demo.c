/* The configuration store from C: a setting written and read in the INI file, then carried over
   into Redis and read back through a store that keeps its settings there. Run by demo.sh, which
   names the Redis server (VELMORREDISHOST) and private INI folders (KVL_WINDOWS_DIR,
   XDG_CONFIG_HOME). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <uchar.h>

#include "korvelan/config/config_item_key.h"
#include "kvlredis.h"

/* Prints UTF-16 text as UTF-8 (code points of the Basic Multilingual Plane). */
static void print16(const char* label, const char16_t* text) {
  printf("%s", label);
  for (; text != NULL && *text != 0; ++text) {
    const unsigned c = *text;
    if (c < 0x80) {
      putchar((int)c);
    } else if (c < 0x800) {
      putchar((int)(0xC0 | (c >> 6)));
      putchar((int)(0x80 | (c & 0x3F)));
    } else {
      putchar((int)(0xE0 | (c >> 12)));
      putchar((int)(0x80 | ((c >> 6) & 0x3F)));
      putchar((int)(0x80 | (c & 0x3F)));
    }
  }
  putchar('\n');
}

int main(void) {
  char16_t company[64];
  char16_t font[64];
  char16_t check[64];

  /* The INI engine: VELMORBYINI unset. */
  unsetenv("VELMORBYINI");
  kvlConfClear();
  kvlConfSetCurrentUser(42);
  print16("INI file:            ", kvlIniGetFullPath(u"velmor.ini"));
  if (kvlConfSetString(kCfgEnvironment_Company, u"Korvelan Ltd", NULL) == 0 ||
      kvlConfSetString(kCfgForm_Font, u"Arial 10", NULL) == 0) {
    printf("writing the INI file failed\n");
    return 1;
  }
  kvlConfGetString(kCfgEnvironment_Company, u"(none)", company, 64, NULL);
  kvlConfGetString(kCfgForm_Font, u"(none)", font, 64, NULL);
  print16("INI company:         ", company);
  print16("INI font of user 42: ", font);

  /* The Redis engine: any VELMORBYINI but "1"; the next call makes a new store. */
  setenv("VELMORBYINI", "0", 1);
  kvlConfClear();
  kvlConfSetCurrentUser(42);
  kvlConfGetString(kCfgEnvironment_Company, u"(none)", check, 64, NULL);
  print16("Redis company before this demo writes it: ", check);
  if (kvlConfSetString(kCfgEnvironment_Company, company, NULL) != 1 ||
      kvlConfSetString(kCfgForm_Font, font, NULL) != 1) {
    printf("writing to Redis failed (is VELMORREDISHOST set?)\n");
    return 1;
  }
  kvlConfGetString(kCfgEnvironment_Company, u"(none)", check, 64, NULL);
  print16("Redis company:         ", check);
  kvlConfGetString(kCfgForm_Font, u"(none)", check, 64, NULL);
  print16("Redis font of user 42: ", check);
  /* What the store keeps on the server, read with a client of its own. */
  void* redis = kvlRedisCreate();
  int32_t isNil = 0;
  if (redis != NULL &&
      kvlRedisGetString(redis, u"cnf:velmor.ini:Environment:Company", check, 64, &isNil) != 0) {
    print16("  key cnf:velmor.ini:Environment:Company holds  ", check);
  }
  if (redis != NULL &&
      kvlRedisGetString(redis, u"cnfu:velmor.ini:42:Form:Font", check, 64, &isNil) != 0) {
    print16("  key cnfu:velmor.ini:42:Form:Font holds        ", check);
  }
  kvlRedisDelete(redis);
  kvlConfSetInt(kCfgForm_Font, -7, u"demo.ini");
  printf("integer through Redis: %lld\n", (long long)kvlConfGetInt(kCfgForm_Font, 0, u"demo.ini"));
  kvlConfClear();
  return 0;
}
