// Notes built from XML text for the unit tests of the page generation.
#pragma once

#include <libxml/parser.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "enex/note.h"
#include "enex/xml.h"

namespace plenwick::testing {

// Parses `note_xml`, a `note` element, as the document reader would (blank text between
// elements dropped) and holds the note and its document.
class NoteFixture {
 public:
  explicit NoteFixture(std::string_view note_xml) {
    doc_.reset(xmlReadMemory(note_xml.data(), static_cast<int>(note_xml.size()), nullptr, "UTF-8",
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc_) throw std::runtime_error("fixture is not well-formed: " + std::string(note_xml));
    xmlNode* root = xmlDocGetRootElement(doc_.get());
    StripBlankTextNodes(root);
    note_ = std::make_unique<TEnexNote>(root);
  }
  TEnexNote& Note() { return *note_; }

 private:
  XmlDocPtr doc_;
  std::unique_ptr<TEnexNote> note_;
};

// XML text escaped for an element's text.
inline std::string XmlText(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '&') {
      escaped += "&amp;";
    } else if (c == '<') {
      escaped += "&lt;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// A `content` element holding `enml` (the ENML document text).
inline std::string ContentElement(std::string_view enml) {
  return "<content>" + XmlText(enml) + "</content>";
}

// ENML with the declaration and document type line around `inner`, the en-note's content.
inline std::string Enml(std::string_view inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">\n"
         "<en-note>" +
         std::string(inner) + "</en-note>";
}

// A `resource` element whose data are `bytes`; `extra` is added inside it as it is.
inline std::string ResourceElement(std::string_view bytes, std::string_view mime,
                                   std::string_view extra = "") {
  return "<resource><data encoding=\"base64\">" + EncodeBase64(bytes) + "</data><mime>" +
         XmlText(mime) + "</mime>" + std::string(extra) + "</resource>";
}

}  // namespace plenwick::testing
