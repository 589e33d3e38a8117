// The Redis client against its references, in one run against one local server:
//  - kvlRedisSetString + kvlRedisGetString (16-character keys, 100-character values) against a
//    plain hiredis loop ("SET %s %s" / "GET %s" on one connection); goal ratio >= 0.95; and the
//    same through a (scripted) Sentinel that names that server, where every command first looks
//    at the subscription to the Sentinel's failover announcements;
//  - toUtf8 / fromUtf8 on 4 KiB of mixed text (ASCII, Hebrew, emoji) against ICU's
//    u_strToUTF8WithSub / u_strFromUTF8WithSub; goal ratio >= 1.0.
// The ratios (reference time / our time, of the medians) are printed at the end.
#include <benchmark/benchmark.h>
#include <hiredis/hiredis.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kvlredis.h"
#include "ratio_reporter.h"
#include "redis/fake_sentinel.h"
#include "redis/text_conversions.h"
#include "support/redis_server.h"

namespace {

using korvelan::testing::RedisServer;

// Both pointers are borrowed from locals of main, which sets them before RunSpecifiedBenchmarks
// and keeps the objects alive until it returns. They are globals because a registered benchmark
// function receives nothing but its State.
RedisServer* gServer = nullptr;
korvelan::testing::FakeSentinel* gSentinel = nullptr;

// The loops cycle through this many keys. The six-digit number in a key holds indexes up to
// 999999; a larger one would be cut off by the 17-byte buffer and give duplicate keys.
constexpr int kKeys = 1024;

struct KeySet {
  std::vector<std::string> keys8;
  std::vector<std::u16string> keys16;
  std::string value8;
  std::u16string value16;
  // Both widths hold the same text, so the hiredis loop and the kvlRedis loops send equal keys and
  // values. Copying char by char into char16_t is a correct conversion here because all of it is
  // ASCII.
  KeySet() {
    for (int i = 0; i < kKeys; ++i) {
      // "bench:key:" is 10 characters and the number 6, so 16 plus the terminator; index 7 gives
      // "bench:key:000007".
      char key[17];
      std::snprintf(key, sizeof key, "bench:key:%06d", i);
      keys8.emplace_back(key);
      keys16.emplace_back(keys8.back().begin(), keys8.back().end());
    }
    for (int i = 0; i < 100; ++i) value8.push_back(static_cast<char>('a' + i % 26));
    value16.assign(value8.begin(), value8.end());
  }
};
// Built on the first call and shared from then on. The benchmarks call it ahead of their timed
// loop, so building the strings is not measured.
const KeySet& Keys() {
  static const KeySet keys;
  return keys;
}

// Takes ownership of the client `h` and deletes it at the end, so a caller must not use it
// afterwards. The caller has created it before the loop starts, which keeps connecting out of the
// measured time.
void SetGetLoop(benchmark::State& state, void* h) {
  const KeySet& k = Keys();
  // There is no return here: after SkipWithError the loop below runs no iteration, and control
  // still reaches the delete.
  if (!kvlRedisConnected(h)) state.SkipWithError("no connection");
  // Room for the 100-character value and its terminator.
  char16_t buf[128];
  int32_t isNil = 0;
  int i = 0;
  for (auto _ : state) {
    const char16_t* key = k.keys16[i].c_str();
    if (!kvlRedisSetString(h, key, k.value16.c_str(), 0, 0) ||
        !kvlRedisGetString(h, key, buf, 128, &isNil)) {
      state.SkipWithError("command failed");
      // SkipWithError does not leave a range-based loop by itself, so the break is required.
      break;
    }
    i = (i + 1) % kKeys;
  }
  // One item is a SET together with its GET, the same unit as in BM_HiredisSetGet, so the items
  // per second compare directly.
  state.SetItemsProcessed(state.iterations());
  kvlRedisDelete(h);
}

void BM_KvlRedisSetGet(benchmark::State& state) { SetGetLoop(state, kvlRedisCreate()); }

void BM_KvlRedisSentinelSetGet(benchmark::State& state) {
  ::unsetenv("VELMORREDISHOST");
  ::setenv("VELMORREDISCLUSTERNAME", "group", 1);
  ::setenv("VELMORREDISSENTINEL0", gSentinel->endpoint().c_str(), 1);
  // The Sentinel variables are in place just for this call and are undone before the loop.
  // Repetitions are interleaved in one process, so a later BM_KvlRedisSetGet must find
  // VELMORREDISHOST set and the Sentinel variables gone.
  void* h = kvlRedisCreate();
  ::unsetenv("VELMORREDISSENTINEL0");
  ::unsetenv("VELMORREDISCLUSTERNAME");
  ::setenv("VELMORREDISHOST", gServer->endpoint().c_str(), 1);
  SetGetLoop(state, h);
}

void BM_HiredisSetGet(benchmark::State& state) {
  const KeySet& k = Keys();
  redisContext* c = redisConnect("127.0.0.1", gServer->port());
  int i = 0;
  for (auto _ : state) {
    const char* key = k.keys8[i].c_str();
    auto* set = static_cast<redisReply*>(redisCommand(c, "SET %s %s", key, k.value8.c_str()));
    auto* get = static_cast<redisReply*>(redisCommand(c, "GET %s", key));
    if (set == nullptr || get == nullptr) {
      state.SkipWithError("command failed");
      break;
    }
    // The caller owns hiredis replies. They are freed inside the loop, so the reference time
    // includes allocating and releasing them.
    freeReplyObject(set);
    freeReplyObject(get);
    i = (i + 1) % kKeys;
  }
  state.SetItemsProcessed(state.iterations());
  redisFree(c);
}

// 4 KiB of UTF-16: ASCII words, Hebrew words and emoji mixed.
const std::u16string& MixedText() {
  static const std::u16string text = [] {
    const std::u16string pieces[] = {
        u"configuration value ",      u"\u05e9\u05dc\u05d5\u05dd ", u"\U0001F600 ", u"key:42 ",
        u"\u05e2\u05d5\u05dc\u05dd ", u"\U0001F680\U0001F44D "};
    std::u16string t;
    // One round of the six pieces is 20+5+3+7+5+5 = 45 units. 45 rounds give 2025, and two more
    // pieces reach 2050, which the resize cuts to 2048 units, or 4096 bytes. The last unit is then
    // a Hebrew letter; the surrogate check matters when the pieces or the size change.
    for (int i = 0; t.size() < 2048; ++i) t += pieces[i % 6];
    t.resize(2048);
    if ((t.back() & 0xFC00) == 0xD800) t.back() = u'x';  // no split pair at the end
    return t;
  }();
  return text;
}
const std::string& MixedUtf8() {
  static const std::string bytes = korvelan::redis::toUtf8(MixedText());
  return bytes;
}

void BM_ToUtf8(benchmark::State& state) {
  const std::u16string& text = MixedText();
  for (auto _ : state) {
    std::string out = korvelan::redis::toUtf8(text);
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts input bytes, here two per UTF-16 unit. The opposite direction counts UTF-8
  // bytes, so the two directions' bytes per second are not on the same scale.
  state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

// The same result with ICU: exact size first, then the conversion into it.
void BM_IcuToUtf8(benchmark::State& state) {
  const std::u16string& text = MixedText();
  const auto* src = reinterpret_cast<const UChar*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t size = 0;
    // With no destination ICU reports the needed length in `size` and sets a buffer overflow
    // error. ICU functions return at once when entered with a failure status, hence the reset
    // before the second call.
    u_strToUTF8WithSub(nullptr, 0, &size, src, n, 0xFFFD, nullptr, &status);
    std::string out(static_cast<size_t>(size), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), size, nullptr, src, n, 0xFFFD, nullptr, &status);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void BM_FromUtf8(benchmark::State& state) {
  const std::string& bytes = MixedUtf8();
  for (auto _ : state) {
    std::u16string out = korvelan::redis::fromUtf8(bytes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_IcuFromUtf8(benchmark::State& state) {
  const std::string& bytes = MixedUtf8();
  const int32_t n = static_cast<int32_t>(bytes.size());
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t size = 0;
    u_strFromUTF8WithSub(nullptr, 0, &size, bytes.data(), n, 0xFFFD, nullptr, &status);
    std::u16string out(static_cast<size_t>(size), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), size, nullptr, bytes.data(), n,
                         0xFFFD, nullptr, &status);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// ICU into a buffer already large enough: no sizing pass and no allocation at all.
void BM_IcuToUtf8NoSizing(benchmark::State& state) {
  const std::u16string& text = MixedText();
  // One UTF-16 unit needs at most 3 UTF-8 bytes, and a surrogate pair needs 4 for its two units,
  // so 2048 units fit in 6144 bytes.
  std::string out(text.size() * 3, '\0');
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t size = 0;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &size,
                       reinterpret_cast<const UChar*>(text.data()),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void BM_IcuFromUtf8NoSizing(benchmark::State& state) {
  const std::string& bytes = MixedUtf8();
  // A UTF-8 sequence never yields more UTF-16 units than it has bytes: 4 bytes become 2 units, 1
  // byte becomes 1.
  std::u16string out(bytes.size(), u'\0');
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t size = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                         &size, bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr,
                         &status);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Network round trips vary from one second to the next on a shared machine: many short
// repetitions, run in random interleaving (see main), and the medians compared.
constexpr int kRepetitions = 15;
// Wall time decides the iteration count for the network benchmarks, because a client waiting for a
// reply uses hardly any CPU time. UseRealTime and MinTime also extend the full benchmark name, so
// main looks the medians up by bare function name.
BENCHMARK(BM_HiredisSetGet)->Repetitions(12)->MinTime(0.4)->UseRealTime();
BENCHMARK(BM_KvlRedisSetGet)->Repetitions(12)->MinTime(0.4)->UseRealTime();
BENCHMARK(BM_KvlRedisSentinelSetGet)->Repetitions(12)->MinTime(0.4)->UseRealTime();
BENCHMARK(BM_IcuToUtf8)->Repetitions(kRepetitions)->MinTime(0.1);
BENCHMARK(BM_ToUtf8)->Repetitions(kRepetitions)->MinTime(0.1);
BENCHMARK(BM_IcuFromUtf8)->Repetitions(kRepetitions)->MinTime(0.1);
BENCHMARK(BM_FromUtf8)->Repetitions(kRepetitions)->MinTime(0.1);
BENCHMARK(BM_IcuToUtf8NoSizing)->Repetitions(kRepetitions)->MinTime(0.1);
BENCHMARK(BM_IcuFromUtf8NoSizing)->Repetitions(kRepetitions)->MinTime(0.1);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  // Position 0 must remain the program name.
  args.insert(args.begin() + 1, interleave);  // before the caller's flags, which may override it
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RedisServer server;
  gServer = &server;
  korvelan::testing::FakeSentinel sentinel;
  sentinel.name(server.endpoint());
  gSentinel = &sentinel;
  ::setenv("VELMORREDISHOST", server.endpoint().c_str(), 1);
  korvelan::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios (reference median time / our median time):\n");
  // The ratio is reference over ours, so above 1 means ours is faster: 95 us against 100 us prints
  // 0.950 and just meets this goal. A pair with an unmeasured side, for example one excluded by a
  // filter, prints no line.
  reporter.PrintRatio("kvlRedisSetString+GetString vs hiredis", "BM_HiredisSetGet",
                      "BM_KvlRedisSetGet", 0.95);
  reporter.PrintRatio("the same through Sentinel vs hiredis", "BM_HiredisSetGet",
                      "BM_KvlRedisSentinelSetGet", 0.95);
  reporter.PrintRatio("toUtf8 vs ICU u_strToUTF8WithSub", "BM_IcuToUtf8", "BM_ToUtf8", 1.0);
  reporter.PrintRatio("fromUtf8 vs ICU u_strFromUTF8WithSub", "BM_IcuFromUtf8", "BM_FromUtf8", 1.0);
  // Our side is the same measurement as in the sized comparison and still creates its result
  // string in each iteration, while this reference reuses one buffer.
  reporter.PrintRatio("toUtf8 vs ICU into a ready buffer", "BM_IcuToUtf8NoSizing", "BM_ToUtf8",
                      1.0);
  reporter.PrintRatio("fromUtf8 vs ICU into a ready buffer", "BM_IcuFromUtf8NoSizing",
                      "BM_FromUtf8", 1.0);
  benchmark::Shutdown();
  // The goals are printed for the reader and do not affect the exit status.
  return 0;
}
