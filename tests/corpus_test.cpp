// Every ENEX file of the shared corpus read through the document model.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "common/error.h"
#include "enex/document.h"
#include "tests/test_support.h"

namespace plenwick {
namespace {

// The files that are not well-formed, with the number of notes that still read and the
// number of broken notes reported. The two whose content section Evernote ended early
// (evernote2md__cdata.issue, joplin__invalid_html) are mended and read whole.
struct Broken {
  size_t notes;
  size_t errors;
};
const std::map<std::string, Broken> kBrokenFiles = {
    {"enexviewer__broken.enex", {0, 1}},
    {"joplin__unescaped_ampersand.enex", {1, 1}},
    {"yarle__test.enex", {0, 1}},
};

using Strings = std::vector<std::string>;

bool IsLowerHex32(const std::string& text) {
  static const std::regex kHex("[0-9a-f]{32}");
  return std::regex_match(text, kHex);
}

struct NoteSummary {
  std::set<std::string> own_hashes;
  std::set<std::string> media_hashes;
  std::string title;
};

TEST(Corpus, EveryFileReadsToItsEndOrItsParseError) {
  if (!testing::HaveCorpus()) GTEST_SKIP() << "no corpus at " << testing::CorpusDir();
  static const std::regex kMedia("<en-media\\b[^>]*?\\bhash=\"([^\"]*)\"", std::regex::icase);
  size_t files = 0, total_notes = 0, checked_media = 0;
  for (const std::string& name : testing::ListFolder(testing::CorpusDir())) {
    if (name.size() < 5 || name.substr(name.size() - 5) != ".enex") continue;
    ++files;
    SCOPED_TRACE(name);
    std::vector<NoteSummary> notes;
    std::set<std::string> file_hashes;
    std::vector<std::string> errors;
    TEnexNotes document(testing::CorpusDir() + "/" + name);
    for (;;) {
      TEnexNote* note = nullptr;
      try {
        note = document.Next();
      } catch (const PlenwickError& e) {
        errors.push_back(e.what());
        if (document.Failed()) break;
        continue;
      }
      if (!note) break;
      NoteSummary summary;
      summary.title = note->Title();
      // A date reads exactly when its source text does; otherwise it is zero.
      for (const auto& [source, date] : {std::pair{note->CreatedSrc(), note->Created()},
                                         std::pair{note->UpdatedSrc(), note->Updated()}}) {
        double value = 0;
        TryIso8601ToDateTime(source, value);
        EXPECT_EQ(value, date) << summary.title << ": " << source;
      }
      const auto tags = note->Tags();
      EXPECT_EQ(tags, note->Tags()) << summary.title;
      for (const auto& resource : note->ResourceList()) {
        EXPECT_TRUE(IsLowerHex32(resource->Hash())) << resource->Hash();
        const TEnexResource* found = note->FindResourceByHash(resource->Hash());
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(resource->Hash(), found->Hash());
        summary.own_hashes.insert(resource->Hash());
        file_hashes.insert(resource->Hash());
      }
      const std::string content = note->Content();
      for (std::sregex_iterator it(content.begin(), content.end(), kMedia), end; it != end; ++it) {
        summary.media_hashes.insert((*it)[1]);
      }
      notes.push_back(std::move(summary));
    }
    EXPECT_EQ(nullptr, document.Next());

    const auto broken = kBrokenFiles.find(name);
    if (broken == kBrokenFiles.end()) {
      EXPECT_EQ(Strings{}, errors);
    } else {
      EXPECT_EQ(broken->second.notes, notes.size());
      ASSERT_EQ(broken->second.errors, errors.size());
      for (const std::string& error : errors) {
        EXPECT_EQ(0u, error.find("Note \"")) << error;
        EXPECT_NE(std::string::npos, error.find("\nLine: ")) << error;
      }
    }
    total_notes += notes.size();
    // An en-media element names a resource of its own note whenever the file holds it.
    for (const NoteSummary& note : notes) {
      for (const std::string& hash : note.media_hashes) {
        if (!file_hashes.count(hash)) continue;
        ++checked_media;
        EXPECT_TRUE(note.own_hashes.count(hash)) << note.title << ": " << hash;
      }
    }
  }
  EXPECT_GT(files, 0u);
  EXPECT_GT(total_notes, 0u);
  EXPECT_GT(checked_media, 0u);
}

}  // namespace
}  // namespace plenwick
