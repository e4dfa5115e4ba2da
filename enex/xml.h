// libxml2 handles owned once, and the two rules by which the model reads the XML.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

namespace plenwick {

struct XmlDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// The first child of `node` whose name, or local name, equals `name` exactly; children of
// another namespace than `node`'s do not take part. False when `node` is null or has none.
bool FindChildNode(const xmlNode* node, std::string_view name, xmlNode*& child);

// The text of an element: "" without children; the value of its only child when that is
// a text node or a CDATA section; otherwise throws PlenwickError naming the element
// ("Element 'title' does not contain a single text node").
std::string NodeText(const xmlNode* element);

// The text of the child `name` of `node` by the two rules above; "" when missing.
std::string ChildText(const xmlNode* node, std::string_view name);

// Removes the text nodes made only of XML white space between elements below `node`,
// keeping those under xml:space="preserve", as a parser that does not preserve white
// space would.
void StripBlankTextNodes(xmlNode* node);

// The parse error message: reason, line break, "Line: " and the number, line break, and
// the first 40 characters of the offending source line.
std::string FormatParseError(const xmlError* error);

// The serialisation of `node` as libxml2 writes it (no formatting, UTF-8).
std::string SerializeNode(xmlDoc* doc, xmlNode* node);

}  // namespace plenwick
