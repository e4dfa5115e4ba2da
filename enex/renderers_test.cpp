#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"
#include "enex/note.h"
#include "tests/note_fixture.h"

namespace plenwick {
namespace {

using testing::NoteFixture;
using testing::ResourceElement;

constexpr const char* kAbcHash = "900150983cd24fb0d6963f7d28e17f72";  // MD5 of "abc"

std::string NoteWith(const std::string& resources) { return "<note>" + resources + "</note>"; }

// EXPECT_TRUE makes a resource that is not found fail the test, while the helper still returns
// empty text.
std::string RenderMedia(TEnexNote& note, const std::string& attributes) {
  std::string html;
  const std::string element = "<en-media " + attributes + "/>";
  EXPECT_TRUE(note.RenderEnMedia(element, attributes, html)) << attributes;
  return html;
}

TEST(Renderers, MediaChoosesTheTemplateByTheElementsType) {
  NoteFixture fixture(NoteWith(ResourceElement("abc", "image/png")));
  TEnexNote& note = fixture.Note();
  const std::string hash = std::string("hash=\"") + kAbcHash + "\"";
  // data-filename is empty because this resource has no file name.
  const std::string image = R"(<img style="max-width:100%;" data-hash=")" + std::string(kAbcHash) +
                            R"(" data-filename="" src="data:image/png;base64,YWJj" )";
  // Extra attributes such as width come after the fixed ones; with none, the tag closes right
  // after src.
  EXPECT_EQ(image + R"(width="320" />)",
            RenderMedia(note, hash + R"( type="image/png" width="320")"));
  EXPECT_EQ(image + " />", RenderMedia(note, hash + R"( type="image/png")"));
  // The PDF frame is chosen despite the upper-case type, adds #navpanes=0 to the source and passes
  // alt through.
  EXPECT_EQ(
      R"(<iframe style="width:100%;height:95vh;" data-hash=")" + std::string(kAbcHash) +
          R"(" data-filename="" src="data:image/png;base64,YWJj#navpanes=0" alt="a" /></iframe>)",
      RenderMedia(note, hash + R"( type="APPLICATION/PDF" alt="a")"));

  const std::string link =
      R"(<div class="stream-file"><a download="" class="stream-file-link" data-hash=")" +
      std::string(kAbcHash) +
      R"(" data-filename="" href="data:image/png;base64,YWJj"/>)"
      R"(<span class="stream-file-name"></span> - <span class="stream-file-size">3 B</span></a></div>)";
  // All give the file link: an upper-case image type, an attachment view (in any case, anywhere in
  // the style), other types, and no type at all.
  const char* kLinkTypes[] = {
      R"( type="IMAGE/PNG")",  // the image test counts letter case
      R"( type="application/pdf" style="x;--EN-VIEWAS:ATTACHMENT")",
      R"( type="image/png" style="--en-viewAs:attachment")",
      R"( type="application/octet-stream")",
      R"( type="text/plain")",
      "",
  };
  // The size reads 3 B because the resource holds three bytes.
  for (const char* type : kLinkTypes) EXPECT_EQ(link, RenderMedia(note, hash + type)) << type;
}

TEST(Renderers, MediaWithoutResourceIsLeftAlone) {
  NoteFixture fixture(NoteWith(ResourceElement("abc", "image/png")));
  // The same hash in upper case matches no resource.
  const std::string upper = "hash=\"900150983CD24FB0D6963F7D28E17F72\" type=\"image/png\"";
  std::string html = "unchanged";
  EXPECT_FALSE(fixture.Note().RenderEnMedia("<en-media " + upper + "/>", upper, html));
  const std::string body = "<div><en-media " + upper + "/></div>";
  // ReplaceEnMedia returns the body unchanged, element included.
  EXPECT_EQ(body, fixture.Note().ReplaceEnMedia(body, "<en-media " + upper + "/>", upper));
}

TEST(Renderers, MediaSizeText) {
  struct Case {
    size_t size;
    const char* want;
  };
  // 1024 bytes stay in bytes; 1025 is rounded up to 2 KB; 2000000 / 1024 = 1953.125 is rounded up
  // to 1954 and written with a thousands separator.
  const Case kCases[] = {{1024, "1024 B"}, {1025, "2 KB"}, {2000000, "1,954 KB"}};
  for (const Case& c : kCases) {
    const std::string bytes(c.size, 'x');
    NoteFixture fixture(NoteWith(ResourceElement(bytes, "application/zip")));
    // The hash is taken from the resource itself because the contents differ from case to case.
    const std::string hash = "hash=\"" + fixture.Note().ResourceList()[0]->Hash() + "\"";
    const std::string html = RenderMedia(fixture.Note(), hash);
    EXPECT_NE(std::string::npos,
              html.find(std::string("<span class=\"stream-file-size\">") + c.want + "</span>"))
        << c.size;
  }
}

TEST(Renderers, MediaValuesFromTheFileAreEscaped) {
  // The MIME type and file name carry markup. The parser decodes the name's references, so the
  // page must escape the real characters.
  NoteFixture fixture(NoteWith(ResourceElement(
      "abc", "text/plain\"><b>",
      "<resource-attributes><file-name>\"&gt;&lt;img src=x onerror=alert(1)&gt;'.txt"
      "</file-name></resource-attributes>")));
  const std::string html = RenderMedia(fixture.Note(), std::string("hash=\"") + kAbcHash + "\"");
  EXPECT_EQ(std::string::npos, html.find("<img")) << html;
  EXPECT_EQ(std::string::npos, html.find("<b>")) << html;
  // The name shows up escaped in the download attribute, with its single quote as &#39;.
  EXPECT_NE(std::string::npos,
            html.find("download=\"&quot;&gt;&lt;img src=x onerror=alert(1)&gt;&#39;.txt\""))
      << html;
  // The MIME type is escaped inside the data URI as well.
  EXPECT_NE(std::string::npos, html.find("data:text/plain&quot;&gt;&lt;b&gt;;base64,YWJj")) << html;
}

TEST(Renderers, MediaValuesAreNotFilledAgain) {
  // A file name holding placeholders keeps them: filled in turn, "%BASE64%" in a name
  // would copy the file's data once per occurrence.
  NoteFixture fixture(NoteWith(ResourceElement(
      "abc", "text/plain",
      "<resource-attributes><file-name>%HASH%-%BASE64%</file-name></resource-attributes>")));
  const std::string html = RenderMedia(fixture.Note(), std::string("hash=\"") + kAbcHash + "\"");
  EXPECT_NE(std::string::npos, html.find("download=\"%HASH%-%BASE64%\"")) << html;
}

TEST(Renderers, TodoBoxes) {
  NoteFixture fixture("<note/>");
  const TEnexNote& note = fixture.Note();
  const std::string checked = R"(<input type="checkbox" disabled="disabled" checked />)";
  const std::string unchecked = R"(<input type="checkbox" disabled="disabled" />)";
  // "TRUE" and "true" both check the box; "yes", "false" and an empty option list do not.
  EXPECT_EQ(checked, note.RenderEnTodo(R"(checked="TRUE")"));
  EXPECT_EQ(checked, note.RenderEnTodo(R"(checked="true")"));
  EXPECT_EQ(unchecked, note.RenderEnTodo(R"(checked="false")"));
  EXPECT_EQ(unchecked, note.RenderEnTodo(R"(checked="yes")"));
  EXPECT_EQ(unchecked, note.RenderEnTodo(""));
  const std::string todo = R"(<en-todo checked="true"/>)";
  // Both occurrences of the element are replaced.
  EXPECT_EQ("a" + checked + "b" + checked,
            note.ReplaceEnTodo("a" + todo + "b" + todo, todo, R"(checked="true")"));
}

TEST(Renderers, EncryptedText) {
  NoteFixture fixture("<note/>");
  const TEnexNote& note = fixture.Note();
  // The hint attribute does not appear in the output; missing cipher and length give empty
  // attributes.
  EXPECT_EQ(R"(<span class="crypt-text" data-cipher="AES" data-length="128" data-crypt="U2FsdA==" )"
            R"(onclick="enDecrypt(this);">&#128274; *****</span>)",
            note.RenderEnCrypt(R"(cipher="AES" length="128" hint="h")", "U2FsdA=="));
  EXPECT_EQ(R"(<span class="crypt-text" data-cipher="" data-length="" data-crypt="x" )"
            R"(onclick="enDecrypt(this);">&#128274; *****</span>)",
            note.RenderEnCrypt("", "x"));
  // A raw quote in the element's text would end the attribute; references stay as they are.
  const std::string html = note.RenderEnCrypt("", R"(a"b'c&amp;&lt;)");
  EXPECT_NE(std::string::npos, html.find(R"(data-crypt="a&quot;b&#39;c&amp;&lt;")")) << html;
  // A cipher naming a later placeholder keeps the name.
  EXPECT_NE(std::string::npos, note.RenderEnCrypt(R"(cipher="%LENGTH%" length="64")", "")
                                   .find(R"(data-cipher="%LENGTH%" data-length="64")"));
}

}  // namespace
}  // namespace plenwick
