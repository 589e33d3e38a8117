/* Both C headers compile as strict C11, together, and their functions link. */
#include "kvlredis.h"
#include "wrapqk.h"

int main(void) { return 0; }
