/*
 * Tests TEnexNotes end to end by writing ENEX text to a temporary file and reading it back through
 * Next(). ReadAll drains one reader into an Outcome and sorts each thrown PlenwickError by
 * Failed(). A per-note error is recorded and reading goes on; a failed reader records the parse
 * error and ends the loop. Either way the reader must return null afterwards. The XmlLayer tests
 * call the error formatter and the serialiser directly.
 */
#include "enex/document.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "common/error.h"
#include "common/md5_id.h"
#include "enex/xml.h"
#include "tests/test_support.h"

namespace plenwick {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The title is pasted in unescaped, so cases can put entity references, bad bytes or broken markup
// inside a note, as in "&lol9;" or "b\xFF\xFE".
std::string Note(const std::string& title) { return "<note><title>" + title + "</title></note>"; }

// What a reader makes of a file: the notes' titles in order ("<error>" for a title that
// does not read), the message of each note that could not be built, and the parse error.
struct Outcome {
  // Holds "<error>" where a note was built but its Title() threw.
  Strings titles;
  Strings note_errors;
  std::string parse_error;
};

Outcome ReadAll(const std::string& path) {
  Outcome outcome;
  TEnexNotes notes(path);
  for (;;) {
    try {
      TEnexNote* note = notes.Next();
      // Null is the only end-of-file signal; a thrown error is not the end.
      if (!note) break;
      // Title() can throw on a note that was handed out, for example one holding an undeclared
      // entity. The placeholder keeps the order of titles intact.
      try {
        outcome.titles.push_back(note->Title());
      } catch (const PlenwickError&) {
        outcome.titles.push_back("<error>");
      }
    } catch (const PlenwickError& e) {
      // Failed() false means only this note was lost, so the loop asks for the next one.
      if (!notes.Failed()) {
        outcome.note_errors.push_back(e.what());
        continue;
      }
      outcome.parse_error = e.what();
      // Once the reader has failed, every later call must return null.
      EXPECT_EQ(nullptr, notes.Next());
      break;
    }
  }
  // A reader that ended normally must also stay at null when asked again.
  EXPECT_EQ(nullptr, notes.Next());
  return outcome;
}

// Each call writes its bytes into a fresh temporary directory, so cases never share a file.
Outcome ReadText(const std::string& bytes) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("in.enex"), bytes);
  return ReadAll(dir.File("in.enex"));
}

TEST(Document, NotesAreTheNoteChildrenOfTheDocumentElement) {
  struct Case {
    std::string body;
    Strings want;
  };
  // The `note` children of the root count, whatever the root is called. A note nested in a div,
  // `Note`, a note under `notes` and a namespaced `x:note` are all skipped. So are comments and
  // processing instructions.
  const Case kCases[] = {
      {"<en-export>" + Note("a") +
           "<note><title>b</title><div><note><title>nested</title></note></div></note>" +
           Note("c") + "</en-export>",
       {"a", "b", "c"}},
      {"<anything>" + Note("a") + "</anything>", {"a"}},
      {"<en-export><Note><title>N</title></Note><notes><note><title>deep</title></note></notes>"
       "<x:note xmlns:x=\"urn:x\"><title>x</title></x:note><!-- c -->" +
           Note("a") + "<?pi?>" + Note("b") + "</en-export>",
       {"a", "b"}},
      {"<en-export/>", {}},
      {"<en-export>\n  <other/>\n</en-export>", {}},
      {"<!-- before --><en-export>\n  " + Note("a") + "\n  " + Note("b") +
           "\n</en-export>\n<!-- after -->\n",
       {"a", "b"}},
  };
  for (const Case& c : kCases) {
    const Outcome outcome = ReadText(kHeader + c.body);
    EXPECT_EQ(c.want, outcome.titles) << c.body;
    EXPECT_EQ("", outcome.parse_error) << c.body;
  }
}

TEST(Document, FilesThatCannotBeOpenedFailAtOnce) {
  testing::TempDir dir;
  try {
    TEnexNotes notes(dir.File("missing.enex"));
    FAIL() << "no error";
  } catch (const PlenwickError& e) {
    EXPECT_EQ("Cannot open \"" + dir.File("missing.enex") + "\": No such file or directory",
              std::string(e.what()));
  }
  // A directory path fails in the constructor, like a missing file.
  EXPECT_THROW(TEnexNotes notes(dir.Path()), PlenwickError);
  // /dev/null opens without error; the empty document only fails at the first Next(), and that
  // failure is fatal.
  TEnexNotes named(dir.File("x.enex").substr(0, 0) + "/dev/null");
  EXPECT_EQ("/dev/null", named.Filename());
  EXPECT_THROW(named.Next(), PlenwickError);  // an empty document is not well-formed
  EXPECT_TRUE(named.Failed());
}

// The notes before a fault come out; the fault is reported where it is reached, with the
// broken note, the parser's reason, its line and the start of that line; reading goes on
// with the next note.
TEST(Document, NotesBeforeAParseErrorComeOut) {
  const Outcome mismatch =
      ReadText(std::string(kHeader) + "<en-export>\n" + Note("a") + "\n" + Note("b") +
               "\n<note><title>c</titel></note>\n" + Note("d") + "\n</en-export>\n");
  EXPECT_EQ((Strings{"a", "b", "d"}), mismatch.titles);
  EXPECT_EQ(Strings{"Note at line 5 skipped: "
                    "Opening and ending tag mismatch: title line 5 and titel\n"
                    "Line: 5\n"
                    "<note><title>c</titel></note>"},
            mismatch.note_errors);
  EXPECT_EQ("", mismatch.parse_error);

  // Fifty whole notes come out before a note cut off inside its CDATA at the end of the file. No
  // note start follows it, so the error is fatal.
  std::string truncated = std::string(kHeader) + "<en-export>\n";
  for (int i = 0; i < 50; ++i) truncated += Note("n" + std::to_string(i)) + "\n";
  truncated += "<note><title>cut</title><content><![CDATA[<en-note>half";
  const Outcome cut = ReadText(truncated);
  ASSERT_EQ(50u, cut.titles.size());
  EXPECT_EQ("n49", cut.titles.back());
  EXPECT_NE("", cut.parse_error);

  // A note that is whole when the parser meets a fault behind it still comes out.
  const Outcome after =
      ReadText(std::string(kHeader) + "<en-export>" + Note("a") + "</en-export><junk/>");
  EXPECT_EQ((Strings{"a"}), after.titles);
  EXPECT_EQ(
      "Extra content at the end of the document\nLine: 2\n<en-export><note><title>a</title></note>",
      after.parse_error);
}

// The shown line counts 13 + 5 + 8 + 5 + 8 + 1 = 40 characters, ending at the `<` of `</tag>`. In
// bytes that is 66, since each kana takes three bytes in UTF-8. The note is named by its title,
// which was read before the `&bad` fault.
TEST(Document, ErrorLineShowsFortyCharacters) {
  const std::string line =
      "<note><title>\u3042\u3044\u3046\u3048\u304A</title>"
      "<tag>\u304B\u304D\u304F\u3051\u3053\u3055\u3057\u3059</tag>&bad</note>";
  const Outcome outcome =
      ReadText(std::string(kHeader) + "<en-export>\n" + line + "\n</en-export>");
  // 40 characters of the line, not 40 bytes.
  const std::string want_line =
      "<note><title>\u3042\u3044\u3046\u3048\u304A</title><tag>\u304B\u304D\u304F\u3051"
      "\u3053\u3055\u3057\u3059<";
  EXPECT_EQ("Note \"\u3042\u3044\u3046\u3048\u304A\" skipped: EntityRef: expecting ';'\nLine: 3\n" +
                want_line,
            outcome.parse_error);
}

// The XML is well-formed, but the comment splits the text of `data`. So building note b fails on
// its own, and a and c still come out.
TEST(Document, NoteThatCannotBeBuiltIsReportedAndSkipped) {
  const Outcome outcome =
      ReadText(std::string(kHeader) + "<en-export>" + Note("a") +
               "<note><title>b</title><resource><data>QUJD<!-- x --></data></resource></note>" +
               Note("c") + "</en-export>");
  EXPECT_EQ((Strings{"a", "c"}), outcome.titles);
  EXPECT_EQ((Strings{"Element 'data' does not contain a single text node"}), outcome.note_errors);
  EXPECT_EQ("", outcome.parse_error);
}

// The blank text around the CDATA title is dropped, and a tag holding only blanks becomes "".
// Under xml:space="preserve" the author keeps its three blanks.
TEST(Document, BlankTextBetweenElementsIsDropped) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("in.enex"), std::string(kHeader) + R"(<en-export>
  <note>
    <title>
      <![CDATA[Padded]]>
    </title>
    <tag>a</tag>
    <tag>b</tag>
    <tag>   </tag>
    <note-attributes xml:space="preserve">
      <author>   </author>
    </note-attributes>
  </note>
</en-export>
)");
  TEnexNotes notes(dir.File("in.enex"));
  TEnexNote* note = notes.Next();
  ASSERT_NE(nullptr, note);
  EXPECT_EQ("Padded", note->Title());
  EXPECT_EQ((Strings{"a", "b", ""}), note->Tags());
  EXPECT_EQ("   ", note->Author());
  EXPECT_EQ(nullptr, notes.Next());
}

// Calls are interleaved to show that each reader keeps its own position.
TEST(Document, TwoReadersOfOneFileAreIndependent) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("in.enex"),
                     std::string(kHeader) + "<en-export>" + Note("a") + Note("b") + "</en-export>");
  TEnexNotes first(dir.File("in.enex"));
  TEnexNotes second(dir.File("in.enex"));
  EXPECT_EQ("a", first.Next()->Title());
  EXPECT_EQ("a", second.Next()->Title());
  EXPECT_EQ("b", second.Next()->Title());
  EXPECT_EQ("b", first.Next()->Title());
  EXPECT_EQ(nullptr, second.Next());
  EXPECT_EQ(nullptr, first.Next());
}

// CDATA sections are handed to the parser in small pieces; whatever their length and
// ending, they must arrive whole.
TEST(Document, CdataSectionsArriveWhole) {
  // The text is about 100000 bytes, and every div holds a "]". So "]" characters keep appearing
  // near the section end however the text is cut into pieces.
  std::string text;
  for (int i = 0; text.size() < 100000; ++i) text += "<div>line " + std::to_string(i) + "]</div>";
  // The content then ends in "]", "]]" or "]]]" right before "]]>", the hardest endings to split
  // correctly.
  const std::string kEndings[] = {"", "]", "]]"};
  std::string body = std::string(kHeader) + "<en-export>";
  for (const std::string& ending : kEndings) {
    // Inside the title's CDATA, "<![CDATA[" is plain text, so the expected title ends with it
    // literally.
    body += "<note><content><![CDATA[" + text + ending + "]]></content><title><![CDATA[" + ending +
            "<![CDATA[]]></title></note>";
  }
  testing::TempDir dir;
  testing::WriteFile(dir.File("in.enex"), body + "</en-export>");
  TEnexNotes notes(dir.File("in.enex"));
  for (const std::string& ending : kEndings) {
    TEnexNote* note = notes.Next();
    ASSERT_NE(nullptr, note);
    EXPECT_EQ(text + ending, note->Content());
    EXPECT_EQ(ending + "<![CDATA[", note->Title());
  }
  EXPECT_EQ(nullptr, notes.Next());
}

// Hostile and unusual input: nothing is fetched or read from disk, expansion stays
// bounded, and every encoding the XML standard allows reads.
TEST(Document, HostileInput) {
  testing::TempDir dir;
  // The note using "&lol9;" is dropped without a fatal error, and a and c on either side still
  // come out.
  const std::string laughs = testing::BillionLaughsDoctype("lol");
  std::string quadratic_refs;
  // 20000 references to a 50000-byte entity would expand to a billion bytes. Only a comes out, and
  // the case expects a parse error.
  for (int i = 0; i < 20000; ++i) quadratic_refs += "&big;";
  testing::WriteFile(dir.File("secret.dtd"), "<!ENTITY secret \"LEAKED\">");

  struct Case {
    const char* name;
    std::string bytes;
    Strings want_titles;
    bool want_parse_error;
  };
  // The result starts with the byte order mark for the chosen endianness, then each ASCII
  // character widened to two bytes in that order.
  auto utf16 = [](const std::string& ascii, bool little_endian) {
    std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) {
      if (c == '@') {  // stands for U+3042
        out += little_endian ? std::string("\x42\x30", 2) : std::string("\x30\x42", 2);
      } else {
        out += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
      }
    }
    return out;
  };
  const std::string body = "<en-export>" + Note("a") + Note("&lol9;") + Note("c") + "</en-export>";
  const Case kCases[] = {
      {"billion laughs", kHeader + laughs + body, {"a", "c"}, false},
      {"quadratic blowup",
       std::string(kHeader) + "<!DOCTYPE en-export [<!ENTITY big \"" + std::string(50000, 'x') +
           "\">]>\n<en-export>" + Note("a") + Note(quadratic_refs) + "</en-export>",
       {"a"},
       true},
      {"external entity",
       std::string(kHeader) +
           "<!DOCTYPE en-export [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>\n<en-export>" +
           Note("&xxe;") + Note("b") + "</en-export>",
       {"<error>", "b"},
       false},
      {"external DTD on an unreachable host",
       std::string(kHeader) +
           "<!DOCTYPE en-export SYSTEM \"http://unreachable.invalid/x.dtd\">\n<en-export>" +
           Note("a") + "</en-export>",
       {"a"},
       false},
      {"external DTD on disk",
       std::string(kHeader) + "<!DOCTYPE en-export SYSTEM \"file://" + dir.File("secret.dtd") +
           "\">\n<en-export>" + Note("&secret;") + "</en-export>",
       {"<error>"},
       false},
      {"invalid UTF-8",
       std::string(kHeader) + "<en-export>" + Note("a") + Note("b\xFF\xFE") + Note("c") +
           "</en-export>",
       {"a", "c"},
       false},
      {"UTF-8 with BOM",
       "\xEF\xBB\xBF" + std::string(kHeader) + "<en-export>" + Note("a") + "</en-export>",
       {"a"},
       false},
      {"UTF-16LE with BOM",
       utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<en-export>" + Note("@ b") +
                 "</en-export>",
             true),
       {"\u3042 b"},
       false},
      {"UTF-16BE with BOM",
       utf16("<en-export>" + Note("@") + "</en-export>", false),
       {"\u3042"},
       false},
      {"declared ISO-8859-1",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<en-export>" + Note("caf\xE9") +
           "</en-export>",
       {"caf\u00E9"},
       false},
      {"declared windows-1252",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<en-export>" + Note("\x80") +
           "</en-export>",
       {"\u20AC"},
       false},
      {"deep nesting",
       std::string(kHeader) + "<en-export>" + Note("a") + "<note>" +
           [] {
             std::string deep;
             // 100000 nested elements inside an unclosed note; a still comes out, then a parse
             // error.
             for (int i = 0; i < 100000; ++i) deep += "<x>";
             return deep;
           }() +
           "</en-export>",
       {"a"},
       true},
  };
  // Each case checks the titles and whether a parse error was reported, not its text.
  for (const Case& c : kCases) {
    const Outcome outcome = ReadText(c.bytes);
    EXPECT_EQ(c.want_titles, outcome.titles) << c.name;
    EXPECT_EQ(c.want_parse_error, !outcome.parse_error.empty())
        << c.name << ": " << outcome.parse_error;
  }
}

TEST(Document, ReadsALargeAttachment) {
  // 30 MiB of varied bytes from a fixed formula, so the MD5 check below is repeatable.
  std::string bytes(30 * 1024 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
  std::string b64 = EncodeBase64(bytes);
  std::string data;
  // A newline after every 76 characters adds under 1.4 percent, so 78/76 of the size is enough
  // room.
  data.reserve(b64.size() * 78 / 76);
  // The base64 is broken into 76-character lines, so the decoder must skip the newlines.
  for (size_t i = 0; i < b64.size(); i += 76) data.append(b64, i, 76).append("\n");
  testing::TempDir dir;
  testing::WriteFile(dir.File("in.enex"),
                     std::string(kHeader) + "<en-export><note><title>big</title><resource><data>" +
                         data + "</data></resource></note>" + Note("after") + "</en-export>");
  TEnexNotes notes(dir.File("in.enex"));
  TEnexNote* note = notes.Next();
  ASSERT_NE(nullptr, note);
  ASSERT_EQ(1u, note->ResourceList().size());
  // Size and MD5 must match the original bytes exactly, proving the long data decoded whole.
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), note->ResourceList()[0]->Size());
  EXPECT_EQ(Md5Hex(bytes), note->ResourceList()[0]->Hash());
  // The note after the large attachment must still read normally.
  EXPECT_EQ("after", notes.Next()->Title());
}

TEST(XmlLayer, FormatsParseErrorsOfTextSources) {
  const std::string source = "<a>\n  <b></c>\n</a>";
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  ASSERT_NE(nullptr, ctxt);
  XmlDocPtr doc(xmlCtxtReadMemory(ctxt, source.data(), static_cast<int>(source.size()), nullptr,
                                  nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR));
  EXPECT_EQ(nullptr, doc);
  // The formatted error is the parser's reason, then "Line: 2", then the text of that source line.
  EXPECT_EQ("Opening and ending tag mismatch: b line 2 and c\nLine: 2\n  <b></c>",
            FormatParseError(xmlCtxtGetLastError(ctxt), source));
  xmlFreeParserCtxt(ctxt);
  // The trailing newline of the reason goes, the 50-character line is cut to 40, and the "\r" is
  // not shown.
  EXPECT_EQ("reason\nLine: 7\n" + std::string(40, 'x'),
            FormatParseErrorText("reason\n", 7, std::string(50, 'x') + "\r"));
}

TEST(XmlLayer, SerialisesWithoutFormattingOrCharacterReferences) {
  const std::string source =
      "<en-note title=\"\u65E5 &amp; &quot;\"><div>\u3042 &lt;b&gt; \U0001F600</div>"
      "<en-media hash=\"x\" type=\"image/png\"/>\n<p/></en-note>";
  XmlDocPtr doc(xmlReadMemory(source.data(), static_cast<int>(source.size()), nullptr, nullptr,
                              XML_PARSE_NONET));
  ASSERT_NE(nullptr, doc);
  // The output matches the input byte for byte. Non-ASCII text stays as UTF-8 rather than
  // character references, the predefined entities stay escaped, the newline between elements
  // stays, and empty elements stay self-closed.
  EXPECT_EQ(
      "<en-note title=\"\u65E5 &amp; &quot;\"><div>\u3042 &lt;b&gt; \U0001F600</div>"
      "<en-media hash=\"x\" type=\"image/png\"/>\n<p/></en-note>",
      SerializeNode(doc.get(), xmlDocGetRootElement(doc.get())));
  // The source had no XML declaration, so the parsed document records no encoding.
  EXPECT_EQ(nullptr, doc->encoding);
}

}  // namespace
}  // namespace plenwick
