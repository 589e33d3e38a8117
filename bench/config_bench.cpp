// The configuration store's INI reads and writes against GLib's GKeyFile, on one 300-key INI
// file in a temporary Windows directory:
//  - kvlConfGetString of a shared setting, repeated, against reloading the file for every read
//    (g_key_file_load_from_file + g_key_file_get_string): goal ratio >= 20; and against a lookup
//    in a GKeyFile already in memory (g_key_file_get_string): goal ratio >= 0.2 (within 5x).
//    Before and after the runs a child process changes the setting, and the next read must
//    show the change (the in-memory GKeyFile would not).
//  - kvlConfSetString of that setting against g_key_file_load_from_file +
//    g_key_file_set_string + g_key_file_save_to_file: goal ratio >= 0.5 (at most 2x).
//  - kvlConfGetString against one stat of the file, the floor of a read that revalidates its
//    cache by one stat per call: printed as the cost of a read in stats (1 is the floor).
// The ratios (reference time / our time, of the medians) are printed at the end.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvelan/config/config_engine_ini.h"
#include "kvlredis.h"
#include "ratio_reporter.h"
#include "support/temp_dir.h"

namespace {

using korvelan::testing::TempDir;

constexpr int32_t kBackupDirectory = 3;  // "Backup" / "Backup Directory", shared
const char16_t kValueA[] = u"/var/backups/velmor";
const char16_t kValueB[] = u"/srv/backups/velmor";

std::string gFile;  // the INI file's path

// 300 keys in 10 sections, the benchmarked setting among them.
std::string IniContent() {
  std::string content;
  for (int s = 0; s < 10; ++s) {
    content += "[Section " + std::to_string(s) + "]\n";
    for (int k = 0; k < (s == 4 ? 29 : 30); ++k) {
      content += "Key number " + std::to_string(k) + "=value of key " + std::to_string(k) +
                 " in section " + std::to_string(s) + "\n";
    }
    if (s == 4) content += "[Backup]\nBackup Directory=/var/backups/velmor\n";
  }
  return content;
}

std::u16string Get() {
  char16_t buffer[256];
  const uint64_t n = kvlConfGetString(kBackupDirectory, u"", buffer, 256, nullptr);
  return std::u16string(buffer, n);
}

// Another process writes the setting; true when this process's next read shows it.
bool SeesAnotherProcesssChange(const char16_t* value) {
  const pid_t child = fork();
  if (child == 0) {
    kvlConfClear();  // the child's own store
    _exit(kvlConfSetString(kBackupDirectory, value, nullptr) != 0 ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return false;
  }
  return Get() == value;
}

void BM_KvlConfGetString(benchmark::State& state) {
  char16_t buffer[256];
  for (auto _ : state) {
    benchmark::DoNotOptimize(kvlConfGetString(kBackupDirectory, u"", buffer, 256, nullptr));
  }
}

// The same read through the INI engine alone, without the store and the flat export.
void BM_ConfigEngineIniGetString(benchmark::State& state) {
  korvelan::config::ConfigEngineIni engine;
  const auto item =
      std::make_unique<korvelan::config::ConfigItem>(u"Backup", u"Backup Directory", false);
  char16_t buffer[256];
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.getString(item, u"", u"", buffer, 256, u"velmor.ini"));
  }
}

// The floor of any read that sees another process's change: one stat of the file.
void BM_StatOfTheFile(benchmark::State& state) {
  struct stat st;
  for (auto _ : state) benchmark::DoNotOptimize(::stat(gFile.c_str(), &st));
}

void BM_GKeyFileReloadAndGet(benchmark::State& state) {
  for (auto _ : state) {
    GKeyFile* file = g_key_file_new();
    if (!g_key_file_load_from_file(file, gFile.c_str(), G_KEY_FILE_NONE, nullptr)) {
      state.SkipWithError("cannot load");
    }
    gchar* value = g_key_file_get_string(file, "Backup", "Backup Directory", nullptr);
    benchmark::DoNotOptimize(value);
    g_free(value);
    g_key_file_free(file);
  }
}

void BM_GKeyFileInMemoryGet(benchmark::State& state) {
  GKeyFile* file = g_key_file_new();
  if (!g_key_file_load_from_file(file, gFile.c_str(), G_KEY_FILE_NONE, nullptr)) {
    state.SkipWithError("cannot load");
  }
  for (auto _ : state) {
    gchar* value = g_key_file_get_string(file, "Backup", "Backup Directory", nullptr);
    benchmark::DoNotOptimize(value);
    g_free(value);
  }
  g_key_file_free(file);
}

void BM_KvlConfSetString(benchmark::State& state) {
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    if (kvlConfSetString(kBackupDirectory, flip ? kValueB : kValueA, nullptr) == 0) {
      state.SkipWithError("write failed");
    }
  }
}

void BM_GKeyFileLoadSetSave(benchmark::State& state) {
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    GKeyFile* file = g_key_file_new();
    if (!g_key_file_load_from_file(file, gFile.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
      state.SkipWithError("cannot load");
    }
    g_key_file_set_string(file, "Backup", "Backup Directory",
                          flip ? "/srv/backups/velmor" : "/var/backups/velmor");
    if (!g_key_file_save_to_file(file, gFile.c_str(), nullptr)) state.SkipWithError("save");
    g_key_file_free(file);
  }
}

constexpr int kRepetitions = 5;
BENCHMARK(BM_KvlConfGetString)->Repetitions(kRepetitions);
BENCHMARK(BM_ConfigEngineIniGetString)->Repetitions(kRepetitions);
BENCHMARK(BM_StatOfTheFile)->Repetitions(kRepetitions);
BENCHMARK(BM_GKeyFileReloadAndGet)->Repetitions(kRepetitions);
BENCHMARK(BM_GKeyFileInMemoryGet)->Repetitions(kRepetitions);
BENCHMARK(BM_KvlConfSetString)->Repetitions(kRepetitions)->UseRealTime();
BENCHMARK(BM_GKeyFileLoadSetSave)->Repetitions(kRepetitions)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TempDir dir;
  ::setenv("KVL_WINDOWS_DIR", dir.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", dir.file("xdg").c_str(), 1);
  ::unsetenv("VELMORBYINI");
  ::unsetenv("VELMORINIORIG");
  ::unsetenv("VELMORINI");
  dir.write("velmor.ini", IniContent());
  gFile = dir.file("velmor.ini");
  if (Get() != kValueA) {
    std::fprintf(stderr, "the setting does not read back\n");
    return 1;
  }
  const bool before = SeesAnotherProcesssChange(kValueB) && SeesAnotherProcesssChange(kValueA);

  korvelan::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  kvlConfSetString(kBackupDirectory, kValueA, nullptr);
  const bool after = SeesAnotherProcesssChange(kValueB);
  std::printf("\nreads see another process's change (before, after the runs): %s, %s\n",
              before ? "yes" : "NO", after ? "yes" : "NO");
  std::printf("ratios (reference median time / our median time):\n");
  reporter.PrintRatio("kvlConfGetString vs GKeyFile reload+get", "BM_GKeyFileReloadAndGet",
                      "BM_KvlConfGetString", 20.0);
  reporter.PrintRatio("kvlConfGetString vs in-memory GKeyFile get", "BM_GKeyFileInMemoryGet",
                      "BM_KvlConfGetString", 0.2);
  reporter.PrintRatio("ConfigEngineIni::getString vs in-memory GKeyFile", "BM_GKeyFileInMemoryGet",
                      "BM_ConfigEngineIniGetString", 0.2);
  reporter.PrintRatio("one stat of the file vs in-memory GKeyFile get", "BM_GKeyFileInMemoryGet",
                      "BM_StatOfTheFile", 0.2);
  reporter.PrintRatio("kvlConfSetString vs GKeyFile load+set+save", "BM_GKeyFileLoadSetSave",
                      "BM_KvlConfSetString", 0.5);
  if (const double stat = reporter.Time("BM_StatOfTheFile"); stat > 0) {
    std::printf("%-48s %.3f stats of the file (floor 1)\n", "kvlConfGetString costs",
                reporter.Time("BM_KvlConfGetString") / stat);
  }
  kvlConfClear();
  benchmark::Shutdown();
  return before && after ? 0 : 1;
}
