// Regular-expression search and formatting of the string object against the references named
// for them, in the same run:
// - every match of typical patterns in a text of one million units, through
//   QKStringRegexSearchStart/Next, against std::wregex + std::regex_search (ECMAScript grammar)
//   on the same units widened to wchar_t, and against Node's RegExp (bench/regex_node.js, timed
//   by this program before the benchmarks run), with the numbers of sub-matches compared;
// - QKStringPrintf of a format with six mixed conversions against glibc's swprintf;
// - the time a pathological search takes to give up (no reference: the goal is absolute).
// The ratios are printed after the benchmark table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/utf8.h"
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
    // A group whose branches differ in length.
    u"(?:cat|dog|bird)s?",
    // A leading repeat of a class with units above 255, which PCRE2 runs far faster as a plain
    // repeat than in a group.
    u".*fox",
    // Such a class that may end the match, which the translation puts in an optional group.
    u"\\w+\\s*",
    // Groups of uneven branches and assertions, which PCRE2 10.42's JIT cannot always be left to
    // skip ahead in.
    u"(?:Mr|Mrs|Ms)\\.",
    u"(?:https?|ftp)://[^\\s\"]+",
    u"(?:http|https|ftp)://",
    u"(?:error|warning|fatal):",
    u"(?:error|fatal|warng):",  // even branches
    u"\\[worker-(\\d+)\\] (INFO|WARN|DEBUG|ERROR)",
    u"needle(?=s)",
    u"Z\u00fcrich(?!x)",
    u"(?<!\\w)Z\u00fcrich",
    // Still beyond PCRE2's start-up optimizations (an uneven group, then a repeat and more),
    // with the library's own skip to the units a match begins with.
    u"(?:Mr|Mrs|Ms)\\.\\s+[A-Z]",
    u"(?:error|warning|fatal)s*:",
};
constexpr int kPatternCount = sizeof kPatterns / sizeof kPatterns[0];
// The first five are the benchmark's own; std::wregex is to stay ten times behind on them.
constexpr int kCorePatterns = 5;
// The goal against Node holds for those five and the nine of the uneven groups and assertions.
bool InNodeGoal(int index) { return index < kCorePatterns || (index >= 8 && index <= 16); }

// Words, numbers, tags and punctuation from a fixed generator, with now and then a token of a
// log or a letter: the same text on every run.
const std::u16string& Text() {
  static const std::u16string text = [] {
    static const char16_t* const words[] = {
        u"the", u"quick", u"brown", u"fox",    u"jumps", u"over",  u"lazy",    u"dog",
        u"cat", u"bird",  u"river", u"stone",  u"light", u"foxes", u"catalog", u"needle",
        u"and", u"of",    u"to",    u"in",     u"a",     u"is",    u"that",    u"for",
        u"<b>", u"<em>",  u"</b>",  u"(note)", u"2024",  u"17",    u"3.14",    u"caf\u00e9"};
    static const char16_t* const tokens[] = {u"Mr.",
                                             u"Mrs.",
                                             u"Ms.",
                                             u"Mr",
                                             u"https://example.org/a?q=1",
                                             u"http://host/x\"",
                                             u"ftp://files",
                                             u"http",
                                             u"error:",
                                             u"errors",
                                             u"warning:",
                                             u"fatal:",
                                             u"warng:",
                                             u"[worker-17] INFO",
                                             u"[worker-3] ERROR",
                                             u"[worker-x]",
                                             u"needles",
                                             u"Z\u00fcrich",
                                             u"Z\u00fcrichx",
                                             u"xZ\u00fcrich",
                                             u"worker"};
    constexpr unsigned kTokens = sizeof tokens / sizeof tokens[0];
    std::u16string out;
    uint64_t state = 0x9E3779B97F4A7C15u;
    while (out.size() < kTextUnits) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      const unsigned pick = static_cast<unsigned>(state >> 33);
      // "needle" is rare: only one pick in 64 may take it; one word in 32 is a token.
      unsigned index = pick % 32;
      if (index == 15 && (pick >> 8) % 64 != 0) index = 0;
      if ((pick >> 20) % 32 == 0) {
        out += tokens[(pick >> 8) % kTokens];
      } else {
        out += words[index];
      }
      out += (pick >> 16) % 13 == 0 ? u".\n" : (pick >> 16) % 7 == 0 ? u", " : u" ";
    }
    out.resize(kTextUnits);
    return out;
  }();
  return text;
}

std::wstring Widen(std::u16string_view units) { return std::wstring(units.begin(), units.end()); }

// Every match of pattern `index` in the text through the exports; the number of sub-matches.
int64_t SearchAll(void* h, int64_t index, std::vector<char16_t>& dst) {
  int64_t calls = 0;
  if (QKStringRegexSearchStart(h, kPatterns[index]) == 1) {
    while (QKStringRegexSearchNext(h, dst.data()) != -1) ++calls;
  }
  return calls;
}

void BM_QKStringRegexSearch(benchmark::State& state) {
  void* h = QKStringCreate();
  QKStringNSet(h, Text().data(), Text().size());
  std::vector<char16_t> dst(QKStringSize(h));
  int64_t calls = 0;
  for (auto _ : state) {
    calls = SearchAll(h, state.range(0), dst);
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["calls"] = static_cast<double>(calls);
  QKStringDelete(h);
}

// The number of sub-matches the library hands out for each pattern, to hold against Node's.
std::vector<int64_t> OurCalls() {
  void* h = QKStringCreate();
  QKStringNSet(h, Text().data(), Text().size());
  std::vector<char16_t> dst(QKStringSize(h));
  std::vector<int64_t> calls;
  for (int64_t i = 0; i < kPatternCount; ++i) calls.push_back(SearchAll(h, i, dst));
  QKStringDelete(h);
  return calls;
}

void BM_StdWregexSearch(benchmark::State& state) {
  std::wregex re;
  try {
    re.assign(Widen(kPatterns[state.range(0)]), std::regex::ECMAScript);
  } catch (const std::regex_error&) {
    state.SkipWithError("std::wregex refuses the pattern");  // lookbehind
    return;
  }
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

// (a+)+$ and (?:a|a)+$ on blocks of 22 'a' and a 'b': exponential at the first start positions
// of every block, so that one search call ends when its effort budget runs out.
const char16_t* const kRunaways[] = {u"(a+)+$", u"(?:a|a)+$"};

void BM_QKStringRegexGivesUp(benchmark::State& state) {
  std::u16string text;
  while (text.size() < static_cast<size_t>(state.range(0))) text += u"aaaaaaaaaaaaaaaaaaaaaab";
  text.resize(static_cast<size_t>(state.range(0)));
  void* h = QKStringCreate();
  QKStringNSet(h, text.data(), text.size());
  int32_t found = 0;
  for (auto _ : state) found = QKStringRegexSearchStart(h, kRunaways[state.range(1)]);
  state.counters["found"] = found;
  QKStringDelete(h);
}
BENCHMARK(BM_QKStringRegexGivesUp)
    ->ArgsProduct({{20'700, 1'000'000}, {0, 1}})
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

struct NodeRun {
  double ns = 0;     // per pass; 0 when not measured
  double calls = 0;  // sub-matches handed out in a pass
};

// Times Node's RegExp on the same text.
std::vector<NodeRun> NodeTimes() {
  const std::string file = "/tmp/format_regex_bench_" + std::to_string(getpid()) + ".utf16";
  {
    std::ofstream out(file, std::ios::binary);
    for (char16_t u : Text()) {
      out.put(static_cast<char>(u & 0xFF));
      out.put(static_cast<char>(u >> 8));
    }
  }
  std::string command = "node '" KORVELAN_SOURCE_DIR "/bench/regex_node.js' " + file + " 20";
  for (const char16_t* p : kPatterns) command += " '" + korvelan::platform::Utf16ToUtf8(p) + "'";
  std::vector<NodeRun> times(kPatternCount);
  if (FILE* pipe = popen(command.c_str(), "r")) {
    int index;
    double ns, calls;
    while (std::fscanf(pipe, "%d %lf %lf", &index, &ns, &calls) == 3) {
      if (index >= 0 && index < kPatternCount) times[static_cast<size_t>(index)] = {ns, calls};
    }
    pclose(pipe);
  }
  std::remove(file.c_str());
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::vector<NodeRun> node = NodeTimes();
  const std::vector<int64_t> ourCalls = OurCalls();
  korvelan::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto at = [&](const std::string& name) { return reporter.Time(name); };
  std::printf("\nratios of the median repetitions (higher is better unless noted)\n");
  std::vector<double> toNode;
  double worstToNode = 0;
  bool sameCounts = true;
  double leastBehind = 1e9;  // std::wregex over the library on the benchmark's own patterns
  for (int i = 0; i < kPatternCount; ++i) {
    const std::string ourName = "BM_QKStringRegexSearch/" + std::to_string(i) + "/repeats:5";
    const double ours = at(ourName);
    const double wregex = at("BM_StdWregexSearch/" + std::to_string(i) + "/iterations:3/repeats:5");
    std::printf("pattern %2d: std::wregex / library = ", i);
    if (wregex > 0 && ours > 0) {
      std::printf("%6.1fx", wregex / ours);
      if (i < kCorePatterns) leastBehind = std::min(leastBehind, wregex / ours);
    } else {
      std::printf("     -");
    }
    const NodeRun& n = node[static_cast<size_t>(i)];
    if (n.ns > 0 && ours > 0) {
      const double ratio = ours / (n.ns * 1e-9);
      if (InNodeGoal(i)) {
        toNode.push_back(ratio);
        worstToNode = std::max(worstToNode, ratio);
      }
      const int64_t calls = ourCalls[static_cast<size_t>(i)];
      const bool same = static_cast<double>(calls) == n.calls;
      sameCounts = sameCounts && same;
      std::printf(", library / Node = %.2f, sub-matches %lld", ratio,
                  static_cast<long long>(calls));
      if (!same) std::printf(" (Node: %.0f)", n.calls);
    } else {
      std::printf(", Node not measured");
    }
    std::printf("\n");
  }
  if (!toNode.empty()) {
    std::sort(toNode.begin(), toNode.end());
    const size_t m = toNode.size();
    const double median = m % 2 ? toNode[m / 2] : (toNode[m / 2 - 1] + toNode[m / 2]) / 2;
    std::printf(
        "library / Node on patterns 0-4 and 8-16: worst %.2f (goal <= 1.25), median %.2f (goal <= "
        "0.8); sub-matches %s\n",
        worstToNode, median, sameCounts ? "identical" : "DIFFERENT");
  }
  if (leastBehind < 1e9) {
    std::printf("std::wregex / library on the first %d patterns: at least %.1fx (goal >= 10)\n",
                kCorePatterns, leastBehind);
  }
  for (const char* units : {"20700", "1000000"}) {
    for (int r = 0; r < 2; ++r) {
      const double seconds = at(std::string("BM_QKStringRegexGivesUp/") + units + "/" +
                                std::to_string(r) + "/iterations:1");
      if (seconds <= 0) continue;
      const std::u16string_view pattern = kRunaways[r];
      std::printf("%s on %s units gives up after %.2f s (goal: 3 s on 20700, linear beyond)\n",
                  std::string(pattern.begin(), pattern.end()).c_str(), units, seconds);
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
