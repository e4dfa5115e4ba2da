/*
 * Exercises TFindFirst against a throwaway folder that holds lower-case, upper-case and hidden
 * matches, a non-matching file, and a matching subfolder with a file inside. FindAll drains one
 * finder and sorts the names it got. Each expectation therefore compares a fixed list and does not
 * rest on the folder's listing order.
 */
#include "common/file_finder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/test_support.h"

namespace plenwick {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> FindAll(const std::string& path, bool files, bool dirs) {
  TFindFirst finder(path, files, dirs);
  std::vector<std::string> names;
  while (finder.FileFind()) names.push_back(finder.SearchRec().name);
  // readdir order is unspecified. Sorting by byte value is also why ".hidden.enex" comes before
  // "B.ENEX", and that before "a.enex".
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileFinder, WildcardsFilesAndFolders) {
  TempDir dir;
  WriteFile(dir.File("a.enex"), "");
  WriteFile(dir.File("B.ENEX"), "");
  WriteFile(dir.File(".hidden.enex"), "");
  WriteFile(dir.File("notes.txt"), "");
  mkdir(dir.File("sub.enex").c_str(), 0700);
  // The file inside sub.enex must never show up, since only one folder level is listed.
  WriteFile(dir.File("sub.enex") + "/deep.enex", "");

  using V = std::vector<std::string>;
  EXPECT_EQ((V{".hidden.enex", "B.ENEX", "a.enex"}), FindAll(dir.File("*.enex"), true, false));
  EXPECT_EQ((V{"sub.enex"}), FindAll(dir.File("*.enex"), false, true));
  EXPECT_EQ((V{}), FindAll(dir.File("*.enex"), false, false));
  EXPECT_EQ((V{"a.enex"}), FindAll(dir.File("A.enex"), true, false));
  EXPECT_EQ((V{}), FindAll(dir.File("sub.enex"), true, false));
  EXPECT_EQ((V{"sub.enex"}), FindAll(dir.File("sub.enex"), true, true));
  // A folder that cannot be opened gives an empty result rather than an error.
  EXPECT_EQ((V{}), FindAll(dir.File("missing/*.enex"), true, true));
  // "." and ".." are never reported.
  EXPECT_EQ((V{"sub.enex"}), FindAll(dir.File("*"), false, true));
}

TEST(FileFinder, EntryAttributes) {
  TempDir dir;
  WriteFile(dir.File("f"), "abc");
  mkdir(dir.File("d").c_str(), 0700);
  TFindFirst files(dir.File("f"), true, true);
  ASSERT_TRUE(files.FileFind());
  EXPECT_FALSE(files.SearchIsDir());
  EXPECT_EQ(3, files.SearchRec().size);
  EXPECT_GT(files.SearchDateTime(), 40000.0);  // a date after 2009
  TFindFirst folders(dir.File("d"), true, true);
  ASSERT_TRUE(folders.FileFind());
  EXPECT_TRUE(folders.SearchIsDir());
}

}  // namespace
}  // namespace plenwick
