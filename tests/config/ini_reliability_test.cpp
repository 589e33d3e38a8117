// INI files under several writing processes, killed writers and damaged files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korvelan/config/config_engine_ini.h"
#include "platform/utf8.h"
#include "support/temp_dir.h"

namespace korvelan::config {
namespace {

using korvelan::platform::Utf8ToUtf16;
using korvelan::testing::ScopedEnv;
using korvelan::testing::TempDir;

// The lines a whole file of these tests consists of: a header or a key with its full value.
// `value` is the pattern of every value.
bool WellFormed(const std::string& content, const std::string& value) {
  if (content.empty()) return true;
  if (content.back() != '\n') return false;
  const std::regex line("\\[(Environment|Load)\\]|k[0-9]+(_[0-9]+)?=" + value);
  std::istringstream in(content);
  for (std::string text; std::getline(in, text);) {
    if (!std::regex_match(text, line)) return false;
  }
  return true;
}

size_t KeyCount(const std::string& content) {
  size_t count = 0;
  for (size_t at = content.find("\nk"); at != std::string::npos; at = content.find("\nk", at + 1)) {
    ++count;
  }
  return count;
}

class IniReliabilityTest : public ::testing::Test {
 protected:
  // Each child process writes `count` keys, starting at `first`, then exits.
  pid_t spawnWriter(const std::string& prefix, int first, int count, const std::u16string& value) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    ConfigEngineIni engine;
    int failures = 0;
    for (int i = first; count < 0 || i < first + count; ++i) {
      const std::u16string suffix = Utf8ToUtf16(prefix + std::to_string(i));
      if (engine.setString(item_, suffix, value, file_) == 0) ++failures;
    }
    _exit(failures == 0 ? 0 : 1);
  }

  TempDir dir_;
  ScopedEnv windows_{"KVL_WINDOWS_DIR", dir_.path()};
  const std::u16string file_ = Utf8ToUtf16(dir_.file("shared.ini"));
  const std::unique_ptr<ConfigItem> item_ = std::make_unique<ConfigItem>(u"Load", u"k", true);
};

TEST_F(IniReliabilityTest, ConcurrentWritersLoseNoUpdate) {
  constexpr int kWriters = 8;
  constexpr int kKeys = 200;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(spawnWriter(std::to_string(w) + "_", 0, kKeys, u"value"));
    ASSERT_GT(writers.back(), 0);
  }
  // Meanwhile every read finds a whole file, and never fewer keys than before.
  size_t seen = 0;
  int reads = 0;
  for (size_t running = writers.size(); running > 0;) {
    const std::string content = dir_.read("shared.ini");
    ASSERT_TRUE(WellFormed(content, "value")) << content;
    ASSERT_GE(KeyCount(content), seen);
    seen = KeyCount(content);
    ++reads;
    running = 0;
    for (pid_t& pid : writers) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        pid = 0;
      }
      running += pid > 0;
    }
  }
  EXPECT_GT(reads, 0);
  ConfigEngineIni engine;
  const auto data = engine.allSectionData(file_, false, u"Load");
  EXPECT_EQ(data.size(), static_cast<size_t>(kWriters * kKeys));
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) {
      const std::u16string key = Utf8ToUtf16("k" + std::to_string(w) + "_" + std::to_string(k));
      ASSERT_EQ(data.count(key), 1u) << w << " " << k;
    }
  }
}

TEST_F(IniReliabilityTest, KilledWriterLeavesAWholeFile) {
  const std::u16string value(4096, u'x');
  int first = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const pid_t writer = spawnWriter("", first, -1, value);  // writes until killed
    ASSERT_GT(writer, 0);
    // Let it get some writes done (bounded wait), then kill it in the middle of the next ones.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (KeyCount(dir_.read("shared.ini")) < static_cast<size_t>(first + 5) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
    ASSERT_EQ(kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string content = dir_.read("shared.ini");
    ASSERT_TRUE(WellFormed(content, "x{4096}"));
    // The keys written so far, every one of them, in order.
    const size_t count = KeyCount(content);
    ASSERT_GE(count, static_cast<size_t>(first + 5));
    std::string expected = "[Load]\n";
    for (size_t k = 0; k < count; ++k) {
      expected += "k" + std::to_string(k) + "=" + std::string(4096, 'x') + "\n";
    }
    ASSERT_EQ(content, expected);
    first = static_cast<int>(count);
  }
  // The next write clears what a killed writer left half made.
  ConfigEngineIni engine;
  ASSERT_NE(engine.setString(item_, u"_after", u"x", file_), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("shared.ini.tmp")));
}

TEST_F(IniReliabilityTest, DamagedFilesGiveDefaults) {
  std::mt19937 random(20261226);
  std::string garbage(64 * 1024, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"binary garbage", garbage},
      {"NUL bytes", std::string(4096, '\0')},
      {"NUL inside names", std::string("[Envi\0ronment]\nk\0Foo=1\n", 24)},
      {"invalid UTF-8", "[Environment\xC0]\n\xFF\xFEkFoo=\xED\xA0\x80\n\x80\x80\n"},
      {"a 10 MB line", "[Environment]\n" + std::string(10 << 20, 'y') + "\n"},
      {"an unterminated section header", "[Environment\nkFoo=1\n"},
      {"UTF-16 mark with an odd length", std::string("\xFF\xFE[\0E\0", 7)},
      {"only carriage returns", std::string(1000, '\r')},
  };
  const auto item = std::make_unique<ConfigItem>(u"Environment", u"k");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("bad.ini", c.content);
    ConfigEngineIni engine;
    const std::u16string file = Utf8ToUtf16(dir_.file("bad.ini"));
    char16_t buffer[16];
    EXPECT_EQ(engine.getString(item, u"Foo", u"dflt", buffer, 16, file), 4u);
    EXPECT_EQ(std::u16string(buffer), u"dflt");
    EXPECT_EQ(engine.getInt(item, u"Foo", 77, file), 77);
    engine.allSections(file, false);
    EXPECT_TRUE(engine.allSectionData(file, false, u"Environment").empty());
    // A write still works, and keeps the damaged bytes (a stray odd byte of UTF-16 aside).
    ASSERT_NE(engine.setString(item, u"Foo", u"set", file), 0u);
    EXPECT_EQ(engine.getString(item, u"Foo", u"dflt", buffer, 16, file), 3u);
    EXPECT_EQ(std::u16string(buffer), u"set");
    EXPECT_GT(dir_.read("bad.ini").size() + 1, c.content.size());
  }
}

}  // namespace
}  // namespace korvelan::config
