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
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median")
          medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      } else if (run.iterations > 0) {
        seconds_[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median of a repeated benchmark (by function name, in the benchmark's time unit), else
  // the seconds per iteration of a single run (by full benchmark name); 0 when not measured.
  double Time(const std::string& name) const {
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    if (auto s = seconds_.find(name); s != seconds_.end()) return s->second;
    return 0;
  }

  // Prints reference time / our time; a goal of at least `goal` is met when the ratio reaches it.
  void PrintRatio(const char* label, const std::string& reference, const std::string& ours,
                  double goal) const {
    const double ref = Time(reference);
    const double own = Time(ours);
    if (ref <= 0 || own <= 0) return;
    std::printf("%-48s ratio %.3f (goal >= %.2f)\n", label, ref / own, goal);
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, double> seconds_;
};

}  // namespace korvelan::bench

#endif  // KORVELAN_BENCH_RATIO_REPORTER_H_
