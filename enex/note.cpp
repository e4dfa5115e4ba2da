/*
 * Wraps one note element of a parsed ENEX tree and reads its fields on demand from the element's
 * children. Construction builds one TEnexResource for each direct resource child, in document
 * order; the second constructor instead pairs a copied element's resource children with the
 * original's resources by that order. Text fields come from ChildText, dates are parsed from ISO
 * 8601 into doubles, and tags are read once and cached.
 */
#include "enex/note.h"

#include "common/date_time.h"
#include "enex/body.h"
#include "enex/xml.h"

namespace plenwick {
namespace {

// Only elements count, and a name with a namespace prefix never matches, so x:resource is not a
// resource.
bool HasNodeName(const xmlNode* node, std::string_view name) {
  if (node->type != XML_ELEMENT_NODE || node->name == nullptr) return false;
  // The node name includes a namespace prefix: "x:tag" is not "tag".
  if (node->ns && node->ns->prefix) return false;
  return std::string_view(reinterpret_cast<const char*>(node->name)) == name;
}

// Gives 0 both when the child is missing and when its text does not parse, so callers cannot tell
// the two apart; CreatedSrc and UpdatedSrc return the raw text.
double ChildDateTime(const xmlNode* note, std::string_view name) {
  xmlNode* node = nullptr;
  double value = 0;
  if (FindChildNode(note, name, node) && !TryIso8601ToDateTime(NodeTextView(node), value)) {
    value = 0;
  }
  return value;
}

}  // namespace

TEnexNote::TEnexNote(xmlNode* note_node, CutData* cut_data) : FNoteNode(note_node) {
  BuildResourceList(cut_data);
}

TEnexNote::~TEnexNote() = default;

// The tag cache is copied; resources are matched to the copy's resource children one by one, and
// any child beyond the original's count gets no entry.
TEnexNote::TEnexNote(xmlNode* note_node, const TEnexNote& original)
    : FNoteNode(note_node), FTagList(original.FTagList) {
  // The copy has the same children in the same order.
  auto source = original.FResourceList.begin();
  for (xmlNode* child = FNoteNode->children; child; child = child->next) {
    if (HasNodeName(child, "resource") && source != original.FResourceList.end()) {
      FResourceList.push_back(std::make_unique<TEnexResource>(child, **source++));
    }
  }
}

void TEnexNote::BuildResourceList(CutData* cut_data) {
  for (xmlNode* child = FNoteNode->children; child; child = child->next) {
    if (HasNodeName(child, "resource")) {
      FResourceList.push_back(std::make_unique<TEnexResource>(child, cut_data));
    }
  }
}

xmlNode* TEnexNote::AttributesNode() const {
  xmlNode* node = nullptr;
  FindChildNode(FNoteNode, "note-attributes", node);
  return node;
}

std::string TEnexNote::Content() const { return ChildText(FNoteNode, "content"); }
std::string TEnexNote::Title() const { return ChildText(FNoteNode, "title"); }
double TEnexNote::Created() const { return ChildDateTime(FNoteNode, "created"); }
std::string TEnexNote::CreatedSrc() const { return ChildText(FNoteNode, "created"); }
double TEnexNote::Updated() const { return ChildDateTime(FNoteNode, "updated"); }
std::string TEnexNote::UpdatedSrc() const { return ChildText(FNoteNode, "updated"); }

const std::vector<std::string>& TEnexNote::Tags() {
  // An empty list also means not read yet, so a note without tags searches its children again on
  // every call.
  if (!FTagList.empty()) return FTagList;
  xmlNode* node = nullptr;
  if (!FindChildNode(FNoteNode, "tag", node)) return FTagList;
  // The run ends at the first sibling of any other kind, a comment included.
  for (; node && HasNodeName(node, "tag"); node = node->next) {
    FTagList.push_back(NodeText(node));
  }
  return FTagList;
}

std::string TEnexNote::AttributeText(std::string_view name) const {
  return ChildText(AttributesNode(), name);
}

std::string TEnexNote::Latitude() const { return AttributeText("latitude"); }
std::string TEnexNote::Longitude() const { return AttributeText("longitude"); }
std::string TEnexNote::Altitude() const { return AttributeText("altitude"); }
std::string TEnexNote::Author() const { return AttributeText("author"); }
std::string TEnexNote::Source() const { return AttributeText("source"); }
std::string TEnexNote::SourceApplication() const { return AttributeText("source-application"); }
std::string TEnexNote::SourceUrl() const { return AttributeText("source-url"); }

// Gives the first resource whose Hash() equals `hash`, or nullptr; the pointer is owned by this
// note's list.
TEnexResource* TEnexNote::FindResourceByHash(std::string_view hash) const {
  for (const auto& resource : FResourceList) {
    if (resource->Hash() == hash) return resource.get();
  }
  return nullptr;
}

}  // namespace plenwick
