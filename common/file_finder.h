// Stepwise search of the entries that a path or wildcard pattern names, in one folder.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>

namespace plenwick {

constexpr int kFileAttrDirectory = 0x10;

struct SearchRecord {
  std::string name;
  int attr = 0;       // kFileAttrDirectory for folders
  int64_t size = 0;
  int64_t mtime = 0;  // seconds since the Unix epoch
};

// Lists the folder of `find_path` with readdir and matches the last component with
// fnmatch, ignoring letter case; hidden entries are included, subfolders not searched.
// Usage: construct, call FileFind() until false, read SearchRec() after each true.
class TFindFirst {
 public:
  TFindFirst(std::string find_path, bool find_file, bool find_dir);
  ~TFindFirst();
  TFindFirst(const TFindFirst&) = delete;
  TFindFirst& operator=(const TFindFirst&) = delete;

  bool SearchType(int attr) const { return (FSR.attr & attr) != 0; }
  // Moves to the next wanted entry; false at the end or when nothing matches.
  bool FileFind();
  const SearchRecord& SearchRec() const { return FSR; }
  bool SearchIsDir() const { return SearchType(kFileAttrDirectory); }
  // The entry's last-write time in local time, as a day count since 1899-12-30.
  double SearchDateTime() const;

 private:
  bool NextEntry();

  std::string FFindPath;
  SearchRecord FSR;
  bool FFindFile;
  bool FFindDir;
  bool FFindAll;
  bool FFirstFind = false;
  bool FFoundTop = false;
  int FFoundTopCount = 0;
  DIR* dir_ = nullptr;
  std::string folder_;
  std::string pattern_;
};

}  // namespace plenwick
