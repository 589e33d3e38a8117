// Regular-expression search and formatting of the string object against the references named
// for them, in the same run:
// - every match of eight typical patterns in a text of one million units, through
//   QKStringRegexSearchStart/Next, against std::wregex + std::regex_search (ECMAScript grammar)
//   on the same units widened to wchar_t, and against Node's RegExp (bench/regex_node.js, timed
//   by this program before the benchmarks run);
// - QKStringPrintf of a format with six mixed conversions against glibc's swprintf;
// - the time a pathological search takes to give up (no reference: the goal is absolute).
// The ratios are printed after the benchmark table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/wformat.h"
#include "ratio_reporter.h"
#include "wrapqk.h"

namespace {

constexpr size_t kTextUnits = 1'000'000;

const char16_t* const kPatterns[] = {
    u"needle",        // a literal
    u"[0-9]+",        // a class run
    u"cat|dog|bird",  // an alternation
    u"<(.+?)>",       // a group with a lazy quantifier
    u"\\bfox\\b",     // an anchored word
    // A group whose branches differ in length, which PCRE2 runs without its start-up
    // optimizations.
    u"(?:cat|dog|bird)s?",
    // A leading repeat of a class with units above 255, which PCRE2 runs far faster as a plain
    // repeat than in a group.
    u".*fox",
    // Such a class that may end the match, which the translation puts in an optional group.
    u"\\w+\\s*",
};
constexpr int kPatternCount = 8;

// Words, numbers, tags and punctuation from a fixed generator: the same text on every run.
const std::u16string& Text() {
  static const std::u16string text = [] {
    static const char16_t* const words[] = {
        u"the", u"quick", u"brown", u"fox",    u"jumps", u"over",  u"lazy",    u"dog",
        u"cat", u"bird",  u"river", u"stone",  u"light", u"foxes", u"catalog", u"needle",
        u"and", u"of",    u"to",    u"in",     u"a",     u"is",    u"that",    u"for",
        u"<b>", u"<em>",  u"</b>",  u"(note)", u"2024",  u"17",    u"3.14",    u"caf\u00e9"};
    std::u16string out;
    uint64_t state = 0x9E3779B97F4A7C15u;
    while (out.size() < kTextUnits) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      const unsigned pick = static_cast<unsigned>(state >> 33);
      // "needle" is rare: only one pick in 64 may take it.
      unsigned index = pick % 32;
      if (index == 15 && (pick >> 8) % 64 != 0) index = 0;
      out += words[index];
      out += (pick >> 16) % 13 == 0 ? u".\n" : (pick >> 16) % 7 == 0 ? u", " : u" ";
    }
    out.resize(kTextUnits);
    return out;
  }();
  return text;
}

std::wstring Widen(std::u16string_view units) { return std::wstring(units.begin(), units.end()); }

void BM_QKStringRegexSearch(benchmark::State& state) {
  const char16_t* pattern = kPatterns[state.range(0)];
  void* h = QKStringCreate();
  QKStringNSet(h, Text().data(), Text().size());
  std::vector<char16_t> dst(QKStringSize(h));
  int64_t calls = 0;
  for (auto _ : state) {
    calls = 0;
    if (QKStringRegexSearchStart(h, pattern) == 1) {
      while (QKStringRegexSearchNext(h, dst.data()) != -1) ++calls;
    }
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["calls"] = static_cast<double>(calls);
  QKStringDelete(h);
}

void BM_StdWregexSearch(benchmark::State& state) {
  const std::wregex re(Widen(kPatterns[state.range(0)]), std::regex::ECMAScript);
  const std::wstring text = Widen(Text());
  std::vector<wchar_t> dst(text.size() + 1);
  int64_t calls = 0;
  for (auto _ : state) {
    calls = 0;
    std::wsmatch m;
    auto from = text.cbegin();
    // The same protocol: each match searched in the text behind the previous one, every
    // sub-match copied out.
    while (std::regex_search(from, text.cend(), m, re)) {
      for (size_t i = 0; i < m.size(); ++i) {
        const auto length = m[i].matched ? m[i].length() : 0;
        if (length > 0) std::wmemcpy(dst.data(), &*m[i].first, static_cast<size_t>(length));
        dst[static_cast<size_t>(length)] = 0;
        ++calls;
      }
      from = m[0].second == m[0].first && from != text.cend() ? m[0].second + 1 : m[0].second;
      if (m[0].second == text.cend()) break;
    }
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["calls"] = static_cast<double>(calls);
}

// Five repetitions each: the ratios use the medians.
BENCHMARK(BM_QKStringRegexSearch)
    ->DenseRange(0, kPatternCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);
BENCHMARK(BM_StdWregexSearch)
    ->DenseRange(0, kPatternCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5);

// (a+)+$ on blocks of 22 'a' and a 'b': exponential at the first start positions of every block,
// so that one search call ends when its effort budget runs out.
void BM_QKStringRegexGivesUp(benchmark::State& state) {
  std::u16string text;
  while (text.size() < static_cast<size_t>(state.range(0))) text += u"aaaaaaaaaaaaaaaaaaaaaab";
  text.resize(static_cast<size_t>(state.range(0)));
  void* h = QKStringCreate();
  QKStringNSet(h, text.data(), text.size());
  int32_t found = 0;
  for (auto _ : state) found = QKStringRegexSearchStart(h, u"(a+)+$");
  state.counters["found"] = found;
  QKStringDelete(h);
}
BENCHMARK(BM_QKStringRegexGivesUp)
    ->Arg(20'700)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_QKStringPrintf(benchmark::State& state) {
  void* h = QKStringCreate();
  int64_t i = 0;
  for (auto _ : state) {
    QKStringPrintf(h, u"%d %s %5.2f %x %c %lu", i, u"text", 3.14159 + static_cast<double>(i),
                   int64_t{0xBEEF}, 'Z', uint64_t{18446744073709551615u});
    benchmark::DoNotOptimize(QKStringGet(h));
    ++i;
  }
  QKStringDelete(h);
}

void BM_Swprintf(benchmark::State& state) {
  wchar_t buffer[256];
  int64_t i = 0;
  for (auto _ : state) {
    std::swprintf(buffer, 256, L"%lld %ls %5.2f %llx %lc %lu", static_cast<long long>(i), L"text",
                  3.14159 + static_cast<double>(i), 0xBEEFLL, L'Z', 18446744073709551615ul);
    benchmark::DoNotOptimize(buffer);
    ++i;
  }
}

// The engine alone, without the rewrite and the string object around it.
int EngineFormat(char16_t* out, int32_t room, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = korvelan::platform::VFormatWide(out, room, format, args);
  va_end(args);
  return r;
}

void BM_VFormatWide(benchmark::State& state) {
  char16_t buffer[256];
  int64_t i = 0;
  for (auto _ : state) {
    EngineFormat(buffer, 256, u"%I64d %s %5.2f %I64x %c %llu", i, u"text",
                 3.14159 + static_cast<double>(i), int64_t{0xBEEF}, 'Z',
                 uint64_t{18446744073709551615u});
    benchmark::DoNotOptimize(buffer);
    ++i;
  }
}

BENCHMARK(BM_QKStringPrintf)->Repetitions(5);
BENCHMARK(BM_Swprintf)->Repetitions(5);
BENCHMARK(BM_VFormatWide)->Repetitions(5);

// Times Node's RegExp on the same text: nanoseconds per pass for each pattern, or empty.
std::vector<double> NodeTimes() {
  const std::string file = "/tmp/format_regex_bench_" + std::to_string(getpid()) + ".utf16";
  {
    std::ofstream out(file, std::ios::binary);
    for (char16_t u : Text()) {
      out.put(static_cast<char>(u & 0xFF));
      out.put(static_cast<char>(u >> 8));
    }
  }
  std::string command = "node '" KORVELAN_SOURCE_DIR "/bench/regex_node.js' " + file + " 20";
  for (const char16_t* p : kPatterns) {
    command += " '";
    for (const char16_t* q = p; *q != 0; ++q) command += static_cast<char>(*q);
    command += "'";
  }
  std::vector<double> times(kPatternCount, 0);
  if (FILE* pipe = popen(command.c_str(), "r")) {
    int index;
    double ns, calls;
    while (std::fscanf(pipe, "%d %lf %lf", &index, &ns, &calls) == 3) {
      if (index >= 0 && index < kPatternCount) times[static_cast<size_t>(index)] = ns;
    }
    pclose(pipe);
  }
  std::remove(file.c_str());
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::vector<double> node = NodeTimes();
  korvelan::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto at = [&](const std::string& name) { return reporter.Time(name); };
  std::printf("\nratios of the median repetitions (higher is better unless noted)\n");
  for (int i = 0; i < kPatternCount; ++i) {
    const double ours = at("BM_QKStringRegexSearch/" + std::to_string(i) + "/repeats:5");
    const double wregex = at("BM_StdWregexSearch/" + std::to_string(i) + "/iterations:3/repeats:5");
    std::printf("pattern %d: std::wregex / library = %.1fx", i, ours > 0 ? wregex / ours : 0.0);
    if (node[static_cast<size_t>(i)] > 0 && ours > 0) {
      std::printf(", library / Node = %.2f", ours / (node[static_cast<size_t>(i)] * 1e-9));
    } else {
      std::printf(", Node not measured");
    }
    std::printf("\n");
  }
  for (const char* units : {"20700", "1000000"}) {
    const double seconds = at(std::string("BM_QKStringRegexGivesUp/") + units + "/iterations:1");
    if (seconds > 0) {
      std::printf(
          "(a+)+$ on %s units gives up after %.2f s (goal: 2 s on 20700, a few on 1000000)\n",
          units, seconds);
    }
  }
  const double printf16 = at("BM_QKStringPrintf/repeats:5");
  const double swprintf = at("BM_Swprintf/repeats:5");
  if (swprintf > 0) {
    std::printf("QKStringPrintf / swprintf = %.2f (lower is better; goal <= 1.5)\n",
                printf16 / swprintf);
    std::printf("engine alone / swprintf = %.2f\n", at("BM_VFormatWide/repeats:5") / swprintf);
  }
  benchmark::Shutdown();
  return 0;
}
