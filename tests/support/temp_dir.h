// Test helpers: a fresh temporary folder removed with everything in it, a scoped environment
// variable that restores the previous value, and a scoped current directory.
#ifndef KORVELAN_TESTS_SUPPORT_TEMP_DIR_H_
#define KORVELAN_TESTS_SUPPORT_TEMP_DIR_H_

#include <optional>
#include <string>

namespace korvelan::testing {

class TempDir {
 public:
  TempDir();  // under $TMPDIR or /tmp
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;
  // Writes `content` to file(name), making missing folders.
  void write(const std::string& name, const std::string& content) const;
  // The content of file(name); empty when it can't be read.
  std::string read(const std::string& name) const;

 private:
  std::string path_;
};

// Sets (or with std::nullopt, removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Makes `path` (with missing parents) the current directory for the life of the object, then
// returns to the previous one.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::string& path);
  ~ScopedCurrentDir();
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::string old_;
};

}  // namespace korvelan::testing

#endif  // KORVELAN_TESTS_SUPPORT_TEMP_DIR_H_
