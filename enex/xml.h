// libxml2 handles owned once, and the two rules by which the model reads the XML.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <string>
#include <string_view>

namespace plenwick {

struct XmlDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// Routes libxml2's process-wide structured error channel to `handler` for the lifetime of
// the object and restores the previous one, so that no parser message reaches the console.
class ScopedErrorHandler {
 public:
  ScopedErrorHandler(void* context, xmlStructuredErrorFunc handler)
      : saved_handler_(xmlStructuredError), saved_context_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(context, handler);
  }
  ~ScopedErrorHandler() { xmlSetStructuredErrorFunc(saved_context_, saved_handler_); }
  ScopedErrorHandler(const ScopedErrorHandler&) = delete;
  ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

 private:
  xmlStructuredErrorFunc saved_handler_;
  void* saved_context_;
};

// The first child of `node` whose name, or local name, equals `name` exactly; children of
// another namespace than `node`'s do not take part. False when `node` is null or has none.
bool FindChildNode(const xmlNode* node, std::string_view name, xmlNode*& child);

// The text of an element: "" without children; the value of its only child when that is
// a text node or a CDATA section; otherwise throws PlenwickError naming the element
// ("Element 'title' does not contain a single text node").
std::string NodeText(const xmlNode* element);
// The same text without a copy; valid while the element's tree lives.
std::string_view NodeTextView(const xmlNode* element);

// The text of the child `name` of `node` by the two rules above; "" when missing.
std::string ChildText(const xmlNode* node, std::string_view name);

// Removes the text nodes made only of XML white space between elements below `node`,
// keeping those under xml:space="preserve", as a parser that does not preserve white
// space would.
void StripBlankTextNodes(xmlNode* node);

// The parse error message: reason, line break, "Line: " and the number, line break, and
// the first 40 characters of the offending source line, read from the file the error
// names ("" when it cannot be read).
std::string FormatParseError(const xmlError* error);
// The same for a document parsed from `source`, whose line the error names.
std::string FormatParseError(const xmlError* error, std::string_view source);
// The message from its parts: `reason` without its trailing line break, the line number,
// and the first 40 characters (not bytes) of `source_line`.
std::string FormatParseErrorText(std::string_view reason, int line, std::string_view source_line);

// The serialisation of `node` as libxml2 writes it (no formatting, UTF-8).
std::string SerializeNode(xmlDoc* doc, xmlNode* node);

}  // namespace plenwick
