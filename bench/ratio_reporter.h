// A console reporter that also keeps each benchmark's time per iteration, so that a bench can
// print the ratio of a reference to our code measured in the same run.
#ifndef KORVELAN_BENCH_RATIO_REPORTER_H_
#define KORVELAN_BENCH_RATIO_REPORTER_H_

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace korvelan::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const double seconds =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name != "median") continue;
        medians_[run.run_name.str()] = seconds;
        medians_.try_emplace(run.run_name.function_name, seconds);
      } else if (run.iterations > 0) {
        auto [it, added] = singles_.try_emplace(run.run_name.str(), seconds);
        if (!added && seconds < it->second) it->second = seconds;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Seconds per iteration: the median over the repetitions of a repeated benchmark, by its full
  // name ("BM_x/8/repeats:5") or its function name ("BM_x"); else the fastest single run by full
  // name. 0 when not measured.
  double Time(const std::string& name) const {
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    if (auto s = singles_.find(name); s != singles_.end()) return s->second;
    return 0;
  }

  // Prints reference time / our time against the least ratio that meets the goal.
  void PrintRatio(const char* label, const std::string& reference, const std::string& ours,
                  double goal) const {
    const double ref = Time(reference);
    const double own = Time(ours);
    if (ref <= 0 || own <= 0) return;
    std::printf("%-48s ratio %.3f (goal >= %.2f)\n", label, ref / own, goal);
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, double> singles_;
};

}  // namespace korvelan::bench

#endif  // KORVELAN_BENCH_RATIO_REPORTER_H_
