// Shared helpers of the tests: temporary folders, files, running the built program.
#pragma once

#include <string>
#include <vector>

namespace plenwick::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Names of the entries of `folder`, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& folder);

// A document type for en-export declaring `name`0 to `name`9, each entity ten references
// to the one before ("billion laughs": `name`9 expands to 10^9 "lol"), one per line.
std::string BillionLaughsDoctype(const std::string& name);

// The shared ENEX corpus folder (read only; never copied into the repository).
std::string CorpusDir();
// Whether the corpus folder is there; tests over it skip when it is not.
bool HaveCorpus();
// The source tree's root.
std::string SourceDir();
// The built plenwick executable.
std::string PlenwickBinary();

struct RunResult {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};
// Runs the built program with `args` in `cwd`, standard input from /dev/null.
RunResult RunPlenwick(const std::vector<std::string>& args, const std::string& cwd);

}  // namespace plenwick::testing
