/*
 * Runs a find-first/find-next search over one folder with POSIX opendir/readdir, fnmatch and stat.
 * The constructor splits the path into a folder and a case-insensitive pattern. FileFind opens the
 * folder on its first call, then steps through the entries and keeps files, directories or both.
 * The current entry sits in FSR, which SearchDateTime reads. The destructor closes a folder left
 * open.
 */
#include "common/file_finder.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <ctime>
#include <utility>

#include "common/date_time.h"

namespace plenwick {

TFindFirst::TFindFirst(std::string find_path, bool find_file, bool find_dir)
    : FFindPath(std::move(find_path)),
      FFindFile(find_file),
      FFindDir(find_dir),
      FFindAll(find_file && find_dir) {
  size_t slash = FFindPath.rfind('/');
  if (slash == std::string::npos) {
    folder_ = ".";
    pattern_ = FFindPath;
  } else {
    // "a/b*.txt" gives folder "a" and pattern "b*.txt"; "/x" gives folder "/"; a path without a
    // slash searches ".".
    folder_ = slash == 0 ? "/" : FFindPath.substr(0, slash);
    pattern_ = FFindPath.substr(slash + 1);
  }
}

TFindFirst::~TFindFirst() {
  if (dir_ != nullptr) closedir(dir_);
}

// The next entry of the folder that matches the pattern, with its attributes.
bool TFindFirst::NextEntry() {
  if (dir_ == nullptr) return false;
  while (dirent* entry = readdir(dir_)) {
    if (fnmatch(pattern_.c_str(), entry->d_name, FNM_CASEFOLD) != 0) continue;
    // Reset so that size, mtime and flags from the previous entry do not carry over.
    FSR = SearchRecord();
    FSR.name = entry->d_name;
    struct stat st;
    std::string full = (folder_ == "/" ? "" : folder_) + "/" + FSR.name;
    // When stat fails, only d_type can mark a directory, and size and mtime keep their defaults.
    if (stat(full.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) FSR.attr |= kFileAttrDirectory;
      FSR.size = st.st_size;
      FSR.mtime = st.st_mtime;
    } else if (entry->d_type == DT_DIR) {
      FSR.attr |= kFileAttrDirectory;
    }
    return true;
  }
  return false;
}

bool TFindFirst::FileFind() {
  for (;;) {
    bool found;
    if (FFirstFind) {
      found = NextEntry();
    } else {
      // An empty pattern, as for a path ending in "/", opens nothing and finds nothing.
      dir_ = pattern_.empty() ? nullptr : opendir(folder_.c_str());
      FFirstFind = NextEntry();
      found = FFirstFind;
      if (!found && dir_ != nullptr) {
        closedir(dir_);
        dir_ = nullptr;
      }
    }
    if (!found) return false;
    // When directories are wanted, "." and ".." are skipped; after two of them FFoundTop ends this
    // test.
    if (!FFoundTop && FFindDir && SearchIsDir() && (FSR.name == "." || FSR.name == "..")) {
      ++FFoundTopCount;
      FFoundTop = FFoundTopCount == 2;
      continue;
    }
    if (!FFindAll) {
      if (!FFindFile && !SearchIsDir()) continue;
      if (!FFindDir && SearchIsDir()) continue;
    }
    return true;
  }
}

double TFindFirst::SearchDateTime() const {
  std::tm local{};
  time_t t = static_cast<time_t>(FSR.mtime);
  // localtime_r fills tm_gmtoff with the local offset east of UTC in seconds at that time, for
  // example 3600 for UTC+1.
  localtime_r(&t, &local);
  // Local wall-clock time, as the file time converted to local time.
  return UnixToDateTime(static_cast<double>(t) + static_cast<double>(local.tm_gmtoff));
}

}  // namespace plenwick
