/*
 * These tests check the note information JSON by parsing XML notes into fixtures and comparing the
 * exact text. They cover member order, which members are left out when empty or negative, the
 * small escape set, and repeated calls. Expected strings use raw literals, so the backslashes
 * shown are the JSON's own.
 */
#include <gtest/gtest.h>

#include <string>

#include "enex/note.h"
#include "tests/note_fixture.h"

namespace plenwick {
namespace {

using testing::NoteFixture;
using testing::ResourceElement;

// The fixture owns the parsed document, which the note borrows, so only the returned text leaves
// this scope.
std::string Json(const std::string& note_xml) {
  NoteFixture fixture(note_xml);
  return fixture.Note().GetAttributesJson();
}

// The expected mime "text\/plain" shows the solidus escape. The attachment comes out as a bare
// true, and the absent width and height leave no member.
TEST(NoteJson, DescribedExample) {
  EXPECT_EQ(
      R"({"title":"He said \"hi\"","created":"20231214T123456Z","tag":["a","b c"],)"
      R"("note-attributes":{"latitude":"35.6895","author":"me"},)"
      R"("resource":[{"hash":"900150983cd24fb0d6963f7d28e17f72","mime":"text\/plain",)"
      R"("resource-attributes":{"file-name":"a.txt","attachment":true}}]})",
      Json(R"(<note><title>He said "hi"</title><created>20231214T123456Z</created>)"
           "<tag>a</tag><tag>b c</tag>"
           "<note-attributes><latitude>35.6895</latitude><author>me</author></note-attributes>" +
           ResourceElement("abc", "text/plain",
                           "<resource-attributes><file-name>a.txt</file-name>"
                           "<attachment>true</attachment></resource-attributes>") +
           "</note>"));
}

TEST(NoteJson, MembersAndTheirPresence) {
  struct Case {
    std::string note;
    std::string want;
  };
  // A resource without data still reports a hash, so each resource object below carries a hash
  // member.
  const std::string md5_of_nothing = "d41d8cd98f00b204e9800998ecf8427e";
  // Tags are kept even when empty, while empty pairs are dropped. A whitespace-only CDATA title is
  // not empty and stays. In the last case, width 0 is written, the unreadable "12px" height is
  // omitted, TRUE counts as an attachment and false does not.
  const Case kCases[] = {
      {"<note/>", R"({"note-attributes":{}})"},
      {"<note><title>X</title></note>", R"({"title":"X","note-attributes":{}})"},
      {"<note><title><![CDATA[ ]]></title><updated>u</updated><tag></tag><tag>x</tag></note>",
       R"({"title":" ","updated":"u","tag":["","x"],"note-attributes":{}})"},
      // table order whatever the file's order
      {"<note><note-attributes><source-url>s</source-url><altitude>1</altitude><longitude>2"
       "</longitude><source-application>a</source-application><source>w</source></note-attributes>"
       "<title>T</title></note>",
       R"({"title":"T","note-attributes":{"longitude":"2","altitude":"1","source":"w",)"
       R"("source-application":"a","source-url":"s"}})"},
      {"<note><resource/></note>", R"({"note-attributes":{},"resource":[{"hash":")" +
                                       md5_of_nothing + R"(","resource-attributes":{}}]})"},
      {"<note><resource><width>0</width><height>12px</height><resource-attributes>"
       "<attachment>TRUE</attachment><source-url>http://x/y</source-url></resource-attributes>"
       "</resource><resource><width>3</width><height>4</height><resource-attributes>"
       "<attachment>false</attachment></resource-attributes></resource></note>",
       R"({"note-attributes":{},"resource":[{"hash":")" + md5_of_nothing +
           R"(","width":0,"resource-attributes":{"source-url":"http:\/\/x\/y","attachment":true}},)"
           R"({"hash":")" +
           md5_of_nothing + R"(","width":3,"height":4,"resource-attributes":{}}]})"},
  };
  // The note XML is printed on failure, so the failing case can be identified.
  for (const Case& c : kCases) EXPECT_EQ(c.want, Json(c.note)) << c.note;
}

// Tab, newline and carriage return arrive through character references. é and the four-byte
// character pass through unescaped. Escaping the solidus turns </script> into <\/script>.
TEST(NoteJson, EscapesOnlyTheEightCharacters) {
  // Backspace, form feed and the other control characters cannot occur in XML 1.0 text.
  EXPECT_EQ(
      "{\"title\":\"q\\\" b\\\\ s\\/ \\t \\n \\r \xC3\xA9 \xF0\x9F\x98\x80 <\\/script>\","
      "\"note-attributes\":{}}",
      Json("<note><title>q\" b\\ s/ &#9; &#10; &#13; \xC3\xA9 \xF0\x9F\x98\x80 &lt;/script&gt;"
           "</title></note>"));
}

// The tag list is kept after the first read, so the second call must match exactly. Duplicate tags
// are both kept.
TEST(NoteJson, SecondCallGivesTheSameText) {
  NoteFixture fixture("<note><tag>a</tag><tag>a</tag></note>");
  const std::string first = fixture.Note().GetAttributesJson();
  EXPECT_EQ(R"({"tag":["a","a"],"note-attributes":{}})", first);
  EXPECT_EQ(first, fixture.Note().GetAttributesJson());
}

}  // namespace
}  // namespace plenwick
