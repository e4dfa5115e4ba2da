// Nothing is lost: every note of every corpus file and of a large generated export either
// becomes a page that parses as HTML and carries every resource of the note, or is named
// by an error line.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/error.h"
#include "common/md5_id.h"
#include "common/text.h"
#include "enex/document.h"
#include "enex/xml.h"
#include "tests/test_support.h"

namespace plenwick {
namespace {

using testing::ReadFile;
using testing::TempDir;

// One note's outcome on the console: its page line, or an error line that names it.
struct Event {
  std::string page;   // the page name; "" for an error line of its own
  std::string error;  // what follows the name, or the error line's message
};

// The note lines of one run, in order. A parse error message takes three lines (reason,
// "Line: N", the start of the source line); the two after the first are folded into it.
std::vector<Event> NoteEvents(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  std::vector<Event> events;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("enex: ", 0) == 0 || line.rfind("html: ", 0) == 0) continue;
    Event event;
    if (line.rfind("   error: ", 0) == 0) {
      event.error = line.substr(10);
    } else {
      EXPECT_EQ(0u, line.rfind("   ", 0)) << line;
      event.page = line.substr(3);
      for (const std::string mark : {" ...ERROR.", "   error: "}) {
        const size_t at = event.page.find(mark);
        if (at == std::string::npos) continue;
        event.error = event.page.substr(at + mark.size());
        event.page.resize(at);
        if (event.error.empty()) event.error = "not written";
        break;
      }
    }
    if (!event.error.empty() && i + 2 < lines.size() && lines[i + 1].rfind("Line: ", 0) == 0) {
      event.error += "\n" + lines[i + 1] + "\n" + lines[i + 2];
      i += 2;
    }
    events.push_back(event);
  }
  return events;
}

// The note starts of a file, told apart from text that only looks like one inside a CDATA
// section; with the raw title that follows each (before the next note).
struct RawNote {
  std::string title;
  bool has_title = false;
};
std::vector<RawNote> RawNotes(const std::string& xml) {
  std::vector<size_t> starts;
  for (size_t at = 0; at < xml.size();) {
    if (xml.compare(at, 9, "<![CDATA[") == 0) {
      const size_t end = xml.find("]]>", at + 9);
      at = end == std::string::npos ? xml.size() : end + 3;
    } else if (xml.compare(at, 5, "<note") == 0 && at + 5 < xml.size() &&
               std::string_view(" \t\r\n>/").find(xml[at + 5]) != std::string_view::npos) {
      starts.push_back(at);
      at += 5;
    } else {
      ++at;
    }
  }
  std::vector<RawNote> notes;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : xml.size();
    const std::string part = xml.substr(starts[i], end - starts[i]);
    RawNote note;
    const size_t title = part.find("<title>");
    const size_t title_end = part.find("</title>");
    if (title != std::string::npos && title_end != std::string::npos && title < title_end) {
      note.title = part.substr(title + 7, title_end - title - 7);
      note.has_title = true;
    }
    notes.push_back(note);
  }
  return notes;
}

// The MD5 of every data: URI of the page (std::regex recurses per character: too deep for
// attachments).
std::set<std::string> EmbeddedHashes(const std::string& page) {
  static constexpr std::string_view kMark = ";base64,";
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \t\r\n";
  std::set<std::string> hashes;
  for (size_t at = page.find(kMark); at != std::string::npos; at = page.find(kMark, at)) {
    at += kMark.size();
    size_t end = page.find_first_not_of(kAlphabet, at);
    if (end == std::string::npos) end = page.size();
    hashes.insert(Md5Hex(DecodeBase64(std::string_view(page).substr(at, end - at))));
    at = end;
  }
  return hashes;
}

// HTML parser errors that mean the page lost structure. The parser of libxml2 knows only
// HTML 4, so three reports are no fault of the page: an unknown element (section, svg),
// an end tag after a start tag written "<a .../>" or "<iframe .../>" (browsers ignore
// that "/" and the end tag closes the element, as the pages mean), and a repeated
// attribute (the renderers' own style before the note's: a browser keeps the first).
bool LosesStructure(const xmlError& error) {
  if (error.level < XML_ERR_ERROR || error.code == XML_HTML_UNKNOWN_TAG ||
      error.code == XML_ERR_ATTRIBUTE_REDEFINED) {
    return false;
  }
  const std::string message = error.message ? error.message : "";
  return message != "Unexpected end tag : a\n" && message != "Unexpected end tag : iframe\n";
}

std::vector<std::string> HtmlStructureErrors(const std::string& page) {
  std::vector<std::string> errors;
  {
    ScopedErrorHandler guard(&errors, [](void* data, xmlError* error) {
      if (!error || !LosesStructure(*error)) return;
      static_cast<std::vector<std::string>*>(data)->push_back(
          std::to_string(error->line) + ": " + (error->message ? error->message : ""));
    });
    XmlDocPtr doc(htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                 HTML_PARSE_NONET));
    if (!doc) errors.push_back("no document");
  }
  return errors;
}

struct FileResult {
  size_t notes = 0;
  size_t pages = 0;
  std::vector<std::string> errors;  // "title: message"
};

// Converts `enex` into a fresh folder and checks every note of it.
void CheckFile(const std::string& enex, FileResult& result) {
  TempDir out;
  const testing::RunResult run = testing::RunPlenwick({"/d=" + out.Path(), enex}, out.Path());
  const std::vector<Event> events = NoteEvents(run.out);
  const std::vector<RawNote> raw = RawNotes(ReadFile(enex));
  result.notes = raw.size();

  // The notes as the model reads them, for their resources: one per page line.
  std::vector<std::set<std::string>> resources;
  TEnexNotes document(enex);
  for (;;) {
    TEnexNote* note = nullptr;
    try {
      note = document.Next();
    } catch (const PlenwickError&) {
      if (document.Failed()) break;
      continue;
    }
    if (!note) break;
    std::set<std::string> hashes;
    for (const auto& resource : note->ResourceList()) hashes.insert(resource->Hash());
    resources.push_back(hashes);
  }

  size_t page_lines = 0;
  size_t at = 0;
  for (const RawNote& note : raw) {
    // An error line outside any note (a fault between notes) names no note: passed over.
    while (at < events.size() && events[at].page.empty() &&
           events[at].error.rfind("Note ", 0) != 0) {
      result.errors.push_back("(between notes): " + events[at].error);
      ++at;
    }
    ASSERT_LT(at, events.size()) << "no line for the note " << note.title;
    const Event& event = events[at++];
    if (event.page.empty()) {
      // An error line of its own names the note by its title, or by its line.
      if (note.has_title && !note.title.empty() && note.title.find('&') == std::string::npos &&
          note.title.find('<') == std::string::npos) {
        const bool by_title = event.error.rfind("Note \"" + note.title + "\"", 0) == 0;
        EXPECT_TRUE(by_title || event.error.rfind("Note at line ", 0) == 0) << event.error;
      }
      result.errors.push_back(note.title + ": " + event.error);
      continue;
    }
    const size_t model_index = page_lines++;
    if (!event.error.empty()) {
      result.errors.push_back(note.title + ": " + event.error);
      continue;
    }
    const std::string path = out.File(event.page);
    ASSERT_TRUE(testing::FileExists(path)) << event.page;
    const std::string page = ReadFile(path);
    ++result.pages;
    EXPECT_EQ(std::vector<std::string>{}, HtmlStructureErrors(page)) << event.page;
    if (note.title.find_first_of("&<") == std::string::npos) {
      EXPECT_NE(std::string::npos, page.find(HtmlEscape(note.title)))
          << event.page << " does not show its title";
    }
    ASSERT_LT(model_index, resources.size());
    const std::set<std::string> embedded = EmbeddedHashes(page);
    for (const std::string& hash : resources[model_index]) {
      EXPECT_TRUE(embedded.count(hash)) << event.page << " lost the resource " << hash;
    }
  }
  EXPECT_EQ(at, events.size()) << "lines for notes that are not in the file";
  EXPECT_EQ(result.errors.empty() ? 0 : 1, run.exit_code) << run.out;
  // Only pages and no stray temporary file.
  for (const std::string& name : testing::ListFolder(out.Path())) {
    EXPECT_NE(0u, name.rfind(".plenwick-", 0)) << name;
  }
}

TEST(NothingLost, EveryCorpusNoteIsAPageOrANamedError) {
  if (!testing::HaveCorpus()) GTEST_SKIP() << "no corpus at " << testing::CorpusDir();
  size_t notes = 0, pages = 0, errors = 0;
  std::string table;
  for (const std::string& name : testing::ListFolder(testing::CorpusDir())) {
    if (name.size() < 5 || name.substr(name.size() - 5) != ".enex") continue;
    SCOPED_TRACE(name);
    FileResult result;
    CheckFile(testing::CorpusDir() + "/" + name, result);
    notes += result.notes;
    pages += result.pages;
    errors += result.errors.size();
    char row[160];
    std::snprintf(row, sizeof row, "%-52s %5zu %5zu %5zu\n", name.c_str(), result.notes,
                  result.pages, result.errors.size());
    table += row;
    for (const std::string& error : result.errors) {
      table += "    " + error.substr(0, error.find('\n')) + "\n";
    }
  }
  std::printf("%-52s %5s %5s %5s\n%s%-52s %5zu %5zu %5zu\n", "file", "notes", "pages", "errors",
              table.c_str(), "total", notes, pages, errors);
  EXPECT_GT(pages, 0u);
}

// A generated export of a few thousand notes with images, PDFs, other attachments and
// resources no element places, duplicate and hostile titles, and broken notes among them.
TEST(NothingLost, GeneratedExportOfThousandsOfNotes) {
  TempDir dir;
  constexpr int kNotes = 3000;
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export4.dtd\">\n"
      "<en-export export-date=\"20240101T000000Z\" application=\"Evernote\" version=\"10\">\n";
  const char* kTitles[] = {"Plan", "..", ".", "/etc/passwd", "a/../../b", "C:\\x", "", "x<y>&z"};
  size_t broken = 0;
  for (int i = 0; i < kNotes; ++i) {
    std::string title = i % 10 == 0 ? kTitles[(i / 10) % 8] : "Note " + std::to_string(i);
    title = ReplaceString(ReplaceString(title, "&", "&amp;", true, true), "<", "&lt;", true, true);
    std::string resources, media;
    const struct {
      int every;
      const char* mime;
      bool placed;
    } kKinds[] = {{3, "image/png", true},
                  {4, "application/pdf", true},
                  {5, "application/zip", true},
                  {7, "application/octet-stream", false}};
    for (const auto& kind : kKinds) {
      if (i % kind.every != 0) continue;
      std::string bytes;
      for (int j = 0; j < 200 + i % 300; ++j) bytes += static_cast<char>((i * 31 + j * 7) & 0xFF);
      bytes += kind.mime;
      std::string base64 = EncodeBase64(bytes);
      for (size_t at = 76; at < base64.size(); at += 77) base64.insert(at, "\n");
      if (kind.placed) {
        media +=
            "<en-media type=\"" + std::string(kind.mime) + "\" hash=\"" + Md5Hex(bytes) + "\"/>";
      }
      resources += "<resource><data encoding=\"base64\">\n" + base64 + "\n</data><mime>" +
                   kind.mime + "</mime><resource-attributes><file-name>f" + std::to_string(i) +
                   "</file-name></resource-attributes></resource>\n";
    }
    std::string content = "<en-note><div>Body " + std::to_string(i) + "</div>" + media +
                          "<en-todo checked=\"true\"/></en-note>";
    std::string meta = "<created>20240101T000000Z</created>";
    if (i % 700 == 351) {  // a raw "&" in the metadata: that note is lost, named
      meta += "<note-attributes><author>A & B</author></note-attributes>";
      ++broken;
    } else if (i % 997 == 996) {  // a CDATA section inside the ENML: mended
      content = "<en-note><div>x</div><![CDATA[inner]]>" + media + "</en-note>";
    }
    xml += "<note><title>" + title + "</title><content><![CDATA[<?xml version=\"1.0\"?>\n" +
           "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">\n" + content +
           "]]></content>" + meta + "\n" + resources + "</note>\n";
  }
  xml += "</en-export>\n";
  testing::WriteFile(dir.File("generated.enex"), xml);
  FileResult result;
  CheckFile(dir.File("generated.enex"), result);
  EXPECT_EQ(static_cast<size_t>(kNotes), result.notes);
  EXPECT_EQ(broken, result.errors.size());
  EXPECT_EQ(kNotes - broken, result.pages);
  for (const std::string& error : result.errors) {
    EXPECT_NE(std::string::npos, error.find("Note \"")) << error;
  }
}

}  // namespace
}  // namespace plenwick
