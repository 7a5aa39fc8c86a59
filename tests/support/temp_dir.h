// test_support::TempDir: a fresh folder under $TMPDIR (or /tmp) for one test,
// removed with everything in it when the object goes.
#pragma once

#include <string>
#include <vector>

namespace test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  // path() + "/" + name.
  std::string File(const std::string& name) const;
  // Names of the entries in the folder, sorted, without "." and "..".
  std::vector<std::string> Entries() const;

  // Whole-file helpers; ReadFile gives "" for a missing file.
  static void WriteFile(const std::string& path, const std::string& content);
  static std::string ReadFile(const std::string& path);
  static bool Exists(const std::string& path);

 private:
  std::string m_path;
};

}  // namespace test_support
