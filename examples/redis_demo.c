/* A tour of the Redis client through its C interface: a set, a get, an expiry, a lock, an
   increment and the command timings, against the server that VELMORREDISHOST names. */
#include <kvlredis.h>
#include <stdio.h>
#include <stdlib.h>

/* Prints UTF-16 text as UTF-8. */
static void print16(const char16_t* text) {
  /* A null pointer and an empty text both print nothing, so callers need no check of their own. */
  for (; text != NULL && *text != 0; ++text) {
    unsigned c = *text;
    /* Looking at text[1] stays within the text: *text is not 0 here, so the next unit is at worst
       the terminator, which fails the range test. An unpaired surrogate falls through to the
       three-byte form. */
    if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
      /* For example 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. */
      c = 0x10000 + ((c - 0xD800) << 10) + (unsigned)(text[1] - 0xDC00);
      /* Skips the low half; the loop's own step then passes on to the next character. */
      ++text;
    }
    if (c < 0x80) {
      putchar((int)c);
    } else if (c < 0x800) {
      /* U+05E9, for instance, goes out as 0xC0 | 0x17 = 0xD7, then 0x80 | 0x29 = 0xA9. */
      putchar((int)(0xC0 | (c >> 6)));
      putchar((int)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      putchar((int)(0xE0 | (c >> 12)));
      putchar((int)(0x80 | ((c >> 6) & 0x3F)));
      putchar((int)(0x80 | (c & 0x3F)));
    } else {
      putchar((int)(0xF0 | (c >> 18)));
      putchar((int)(0x80 | ((c >> 12) & 0x3F)));
      putchar((int)(0x80 | ((c >> 6) & 0x3F)));
      putchar((int)(0x80 | (c & 0x3F)));
    }
  }
}

/* Returns 1 so that main can report and end with a failing exit status in one statement. */
static int fail(void* h, const char* what) {
  printf("%s failed: ", what);
  print16(kvlRedisLastEror(h));
  printf("\n");
  return 1;
}

int main(void) {
  const char* host = getenv("VELMORREDISHOST");
  printf("redis server: %s\n", host != NULL ? host : "(VELMORREDISHOST unset)");
  void* h = kvlRedisCreate();
  if (h == NULL || !kvlRedisConnected(h)) return fail(h, "connect");

  if (!kvlRedisSetString(h, u"demo:greeting", u"shalom \u05e9\u05dc\u05d5\u05dd", 0, 0)) {
    return fail(h, "set");
  }
  char16_t buf[64];
  int32_t isNil = 0;
  if (!kvlRedisGetString(h, u"demo:greeting", buf, 64, &isNil)) return fail(h, "get");
  printf("get demo:greeting -> \"");
  print16(buf);
  printf("\"\n");

  if (!kvlRedisSetString(h, u"demo:session", u"short-lived", 30, 0)) return fail(h, "expiry");
  printf("set demo:session with an expiry of 30 s\n");
  /* The key was written just above with 30 s to live, so a refusal is the expected outcome here
     and does not end the demo. */
  if (!kvlRedisSetString(h, u"demo:session", u"again", 30, 1)) {
    printf("set demo:session only if absent -> refused: ");
    print16(kvlRedisLastEror(h));
    printf("\n");
  }

  if (!kvlRedisLockKey(h, u"demo:job")) return fail(h, "lock");
  printf("lock demo:job -> locked=%d\n", kvlRedisLockedKey(h, u"demo:job"));
  kvlRedisUnlockKey(h, u"demo:job");
  printf("unlock demo:job -> locked=%d\n", kvlRedisLockedKey(h, u"demo:job"));

  /* Without this a counter left by an earlier run would carry on from its old value; Redis counts
     a missing key from 0, so three increments give 3. */
  kvlRedisDelKey(h, u"demo:counter");
  int64_t value = 0;
  for (int i = 0; i < 3; ++i) {
    if (!kvlRedisIncrementKey(h, u"demo:counter", &value)) return fail(h, "increment");
  }
  /* The cast matches %lld on platforms where int64_t is long. */
  printf("increment demo:counter three times -> %lld\n", (long long)value);

  printf("last command: %.3f ms, all commands: %.3f ms\n", kvlRedisLastCommandDuration(h),
         kvlRedisAccDurationGet(h));
  printf("settings for a child process: ");
  print16(kvlRedisCmdParams(h));
  printf("\n");
  kvlRedisDelete(h);
  return 0;
}
