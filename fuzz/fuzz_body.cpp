// Fuzzes the body conversion: the input is a note's ENML, with three resources at hand
// (the bytes "a", "b" and "c", whose hashes the seed bodies reference), the image and the
// archive with file names, the latter holding placeholders of the media templates.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/base64.h"
#include "common/error.h"
#include "enex/note.h"
#include "enex/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  plenwick::XmlDocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
  xmlNode* note_node = xmlNewNode(nullptr, BAD_CAST "note");
  xmlDocSetRootElement(doc.get(), note_node);
  xmlNode* content_node = xmlNewChild(note_node, nullptr, BAD_CAST "content", nullptr);
  xmlAddChild(content_node, xmlNewCDataBlock(doc.get(), BAD_CAST content.data(),
                                             static_cast<int>(content.size())));
  const char* kMimes[] = {"image/png", "application/pdf", "application/zip"};
  const char* kBytes[] = {"a", "b", "c"};
  const char* kNames[] = {"pic & <1>.png", nullptr, "%FILENAME% %HASH%.zip"};
  for (int i = 0; i < 3; ++i) {
    xmlNode* resource = xmlNewChild(note_node, nullptr, BAD_CAST "resource", nullptr);
    std::string b64 = plenwick::EncodeBase64(kBytes[i]);
    xmlNewTextChild(resource, nullptr, BAD_CAST "data", BAD_CAST b64.c_str());
    xmlNewTextChild(resource, nullptr, BAD_CAST "mime", BAD_CAST kMimes[i]);
    if (kNames[i] != nullptr) {
      xmlNode* attributes = xmlNewChild(resource, nullptr, BAD_CAST "resource-attributes", nullptr);
      xmlNewTextChild(attributes, nullptr, BAD_CAST "file-name", BAD_CAST kNames[i]);
    }
  }
  try {
    plenwick::TEnexNote note(note_node);
    (void)note.ContentHtmlBody();
  } catch (const plenwick::PlenwickError&) {
  }
  return 0;
}
