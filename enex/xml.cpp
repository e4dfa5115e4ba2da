/*
 * Helpers over libxml2 trees: child lookup by name within the parent's namespace, strict reading
 * of a single text node, removal of blank text nodes that honours xml:space, parse error messages
 * that quote the failing line, and serialisation of a node to a string. Text views point into node
 * content, so each lives only as long as its node.
 */
#include "enex/xml.h"

#include <libxml/xmlsave.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/error.h"

namespace plenwick {
namespace {

std::string_view NameOf(const xmlChar* name) {
  // A null name, such as an absent prefix or content, becomes an empty view.
  return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view();
}

// The qualified name, prefix included, as the node name of the DOM.
std::string QualifiedName(const xmlNode* node) {
  std::string name;
  if (node->ns && node->ns->prefix) {
    name = NameOf(node->ns->prefix);
    name += ':';
  }
  name += NameOf(node->name);
  return name;
}

bool SameNamespace(const xmlNode* parent, const xmlNode* child) {
  // A parent without a namespace accepts children in any namespace; otherwise the child must have
  // the same namespace URI, whatever its prefix.
  if (!parent->ns) return true;
  return child->ns && xmlStrEqual(parent->ns->href, child->ns->href);
}

bool IsXmlBlank(xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsBlankText(const xmlNode* node) {
  // Only plain text nodes count, so a blank CDATA section is kept.
  if (node->type != XML_TEXT_NODE || !node->content) return false;
  for (const xmlChar* p = node->content; *p; ++p) {
    if (!IsXmlBlank(*p)) return false;
  }
  return true;
}

// -1 when `element` says nothing about xml:space, else 1 for "preserve" and 0 for "default".
int SpacePreserve(const xmlNode* element) {
  xmlChar* value = xmlGetNsProp(element, BAD_CAST "space", XML_XML_NAMESPACE);
  if (!value) return -1;
  int result = -1;
  if (xmlStrEqual(value, BAD_CAST "preserve")) result = 1;
  if (xmlStrEqual(value, BAD_CAST "default")) result = 0;
  xmlFree(value);
  return result;
}

// The first 40 characters of line `line` (1-based) of `text`; a final CR is dropped.
std::string LineStart(std::string_view text, int line) {
  size_t begin = 0;
  // A line past the end gives "", and a line of 0 or below reads as the first line;
  // FormatParseErrorText makes the cut to 40 characters.
  for (int i = 1; i < line; ++i) {
    const size_t lf = text.find('\n', begin);
    if (lf == std::string_view::npos) return "";
    begin = lf + 1;
  }
  size_t end = text.find('\n', begin);
  if (end == std::string_view::npos) end = text.size();
  if (end > begin && text[end - 1] == '\r') --end;
  return std::string(text.substr(begin, end - begin));
}

std::string FirstCharacters(std::string_view text, size_t count) {
  size_t pos = 0;
  for (size_t chars = 0; pos < text.size() && chars < count; ++chars) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return std::string(text.substr(0, pos));
}

// Line `line` of the file, cut to a few hundred bytes (enough for 40 characters); the file
// is read in blocks, so a huge single line costs no memory.
std::string FileLine(const char* filename, int line) {
  std::FILE* file = std::fopen(filename, "rb");
  if (!file) return "";
  std::string result;
  int current = 1;
  char buffer[65536];
  size_t n;
  bool done = false;
  while (!done && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        if (current == line) {
          done = true;
          break;
        }
        ++current;
      } else if (current == line && result.size() < 256) {
        result += buffer[i];
      }
    }
  }
  std::fclose(file);
  // A line past the end of the file yields an empty string.
  if (!result.empty() && result.back() == '\r') result.pop_back();
  return result;
}

std::string_view Reason(const xmlError* error) {
  return error && error->message ? NameOf(BAD_CAST error->message) : "Unknown XML error";
}

}  // namespace

bool FindChildNode(const xmlNode* node, std::string_view name, xmlNode*& child) {
  child = nullptr;
  if (!node) return false;
  for (xmlNode* c = node->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || !SameNamespace(node, c)) continue;
    // The first matching child wins; the name may be the local one, or the prefixed one when the
    // child has a prefix.
    if (NameOf(c->name) == name || (c->ns && c->ns->prefix && QualifiedName(c) == name)) {
      child = c;
      return true;
    }
  }
  return false;
}

std::string_view NodeTextView(const xmlNode* element) {
  const xmlNode* child = element->children;
  // An empty element reads as an empty view; mixed content, such as text split by a comment,
  // throws with the element's qualified name.
  if (!child) return {};
  if (child->next == nullptr &&
      (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)) {
    return NameOf(child->content);
  }
  throw PlenwickError("Element '" + QualifiedName(element) +
                      "' does not contain a single text node");
}

std::string NodeText(const xmlNode* element) { return std::string(NodeTextView(element)); }

std::string ChildText(const xmlNode* node, std::string_view name) {
  xmlNode* child = nullptr;
  return FindChildNode(node, name, child) ? NodeText(child) : std::string();
}

void StripBlankTextNodes(xmlNode* node) {
  if (!node) return;
  // Iterative walk: hostile files may nest deeply. Entity references are not entered;
  // their children belong to the entity declaration.
  struct Frame {
    xmlNode* element;
    bool preserve;
  };
  std::vector<Frame> stack;
  // The start node's own xml:space decides; without one, libxml2's value inherited from its
  // ancestors is used.
  const int own = node->type == XML_ELEMENT_NODE ? SpacePreserve(node) : -1;
  stack.push_back({node, own == 1 || (own == -1 && xmlNodeGetSpacePreserve(node) == 1)});
  while (!stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    xmlNode* child = frame.element->children;
    while (child) {
      // next is read first because the child may be unlinked and freed below.
      xmlNode* next = child->next;
      if (child->type == XML_ELEMENT_NODE) {
        const int space = SpacePreserve(child);
        // Each element takes its parent's preserve flag unless its own xml:space sets one; only
        // elements are pushed, so comments and entity references are never walked.
        stack.push_back({child, space == -1 ? frame.preserve : space == 1});
      } else if (!frame.preserve && IsBlankText(child)) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
      }
      child = next;
    }
  }
}

std::string FormatParseErrorText(std::string_view reason, int line, std::string_view source_line) {
  // Trailing line breaks of the message are trimmed so "Line:" follows on exactly the next line.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
    reason.remove_suffix(1);
  }
  std::string message(reason);
  message += "\nLine: ";
  message += std::to_string(line);
  message += '\n';
  message += FirstCharacters(source_line, 40);
  return message;
}

std::string FormatParseError(const xmlError* error) {
  const int line = error ? error->line : 0;
  // Without a file name in the error, the message carries an empty source line.
  const std::string source_line = error && error->file ? FileLine(error->file, line) : "";
  return FormatParseErrorText(Reason(error), line, source_line);
}

std::string FormatParseError(const xmlError* error, std::string_view source) {
  const int line = error ? error->line : 0;
  return FormatParseErrorText(Reason(error), line, LineStart(source, line));
}

std::string SerializeNode(xmlDoc* doc, xmlNode* node) {
  // Without a document encoding libxml2 writes non-ASCII attribute characters as
  // character references; the pages want the characters.
  const xmlChar* saved_encoding = doc ? doc->encoding : nullptr;
  if (doc && !saved_encoding) doc->encoding = BAD_CAST "UTF-8";
  xmlBuffer* buffer = xmlBufferCreate();
  if (!buffer) throw PlenwickError("Out of memory while serialising an XML node");
  // Level 0 with formatting off, so the dump adds no indentation or line breaks of its own.
  xmlNodeDump(buffer, doc, node, 0, 0);
  // The encoding is reset so the temporary value does not stay on the document for later saves.
  if (doc && !saved_encoding) doc->encoding = nullptr;
  std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                   static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return text;
}

}  // namespace plenwick
