// One note of an ENEX file: its metadata read on demand, its resources, its page.
#pragma once

#include <libxml/tree.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "enex/resource.h"

namespace plenwick {

class HtmlPieces;

class TEnexTagOptions;

// Borrows the `note` element: the document that handed it out must outlive the note.
// Text properties read the element again on every access; a missing element gives "",
// an element without a single text node throws PlenwickError naming it.
class TEnexNote {
 public:
  // Builds the resource list (decoding every resource); errors pass on. `cut_data` holds
  // the attachment texts the reader set aside.
  explicit TEnexNote(xmlNode* note_node, CutData* cut_data = nullptr);
  ~TEnexNote();
  // A note over `note_node`, a deep copy of `original`'s element, that takes over the
  // decoded identity of its resources and its tags instead of reading them again.
  TEnexNote(xmlNode* note_node, const TEnexNote& original);
  TEnexNote(const TEnexNote&) = delete;
  TEnexNote& operator=(const TEnexNote&) = delete;

  xmlNode* NoteNode() const { return FNoteNode; }
  xmlNode* AttributesNode() const;
  std::string Content() const;
  // The note's ENML as the page body (body.cpp). Throws PlenwickError on content that is
  // not well-formed.
  std::string ContentHtmlBody();
  // The same, appended to `body` in pieces (the page writer streams them).
  void ContentHtmlBody(HtmlPieces& body);
  // Computes the page body ahead (on another thread than SaveToFile's); SaveToFile then
  // takes it, or its error, where it would compute it.
  void PrepareBody();
  std::string Title() const;
  // Day counts since 1899-12-30, UTC; 0 when missing or unreadable.
  double Created() const;
  std::string CreatedSrc() const;
  double Updated() const;
  std::string UpdatedSrc() const;
  // The unbroken run of `tag` children from the first one; kept after the first read.
  const std::vector<std::string>& Tags();
  std::string Latitude() const;
  std::string Longitude() const;
  std::string Altitude() const;
  std::string Author() const;
  std::string Source() const;
  std::string SourceApplication() const;
  std::string SourceUrl() const;
  const std::vector<std::unique_ptr<TEnexResource>>& ResourceList() const { return FResourceList; }
  // Page base names from the title: look-alikes for the nine characters file names forbid,
  // or those characters removed (filename.cpp).
  std::string FilenameFromTitle() const;
  std::string FilenameFromTitleTrim() const;
  const std::string& BaseHtmlFilename() const { return FBaseHtmlFilename; }
  // Names the template for SaveToFile (tests and tools); a name that is no file gives way
  // to the default beside the executable.
  void SetBaseHtmlFilename(std::string filename) { FBaseHtmlFilename = std::move(filename); }
  // The compact note information JSON (note_json.cpp).
  std::string GetAttributesJson();
  // Writes the page from the base template (page_writer.cpp). False when the template is
  // missing or unreadable or the page cannot be written; errors while a value is computed
  // pass on before the page file is touched.
  bool SaveToFile(const std::string& filename);

  // The first resource whose Hash equals `hash` exactly, or null.
  TEnexResource* FindResourceByHash(std::string_view hash) const;

  // The renderers (renderers.cpp); each returns `body` with every occurrence of `element`
  // replaced by the element's HTML.
  std::string ReplaceEnMedia(const std::string& body, std::string_view element,
                             std::string_view tag_options) const;
  std::string ReplaceEnTodo(const std::string& body, std::string_view element,
                            std::string_view tag_options) const;
  std::string ReplaceEnCrypt(const std::string& body, std::string_view element,
                             std::string_view tag_options, std::string_view crypt_body) const;
  // The HTML of one element, without touching a body (the single-pass body conversion
  // uses these). RenderEnMedia returns false when no resource has the element's hash.
  bool RenderEnMedia(std::string_view element, std::string_view tag_options,
                     std::string& html) const;
  // The same with the attributes parsed and the resource found (null: none), for callers
  // that look many elements up through their own index of the resources. The HTML comes
  // as pieces, the attachment's data as a view into the note where it can be.
  bool RenderEnMedia(TEnexResource* resource, const TEnexTagOptions& options,
                     std::string_view element, HtmlPieces& html) const;
  std::string RenderEnTodo(std::string_view tag_options) const;
  std::string RenderEnCrypt(std::string_view tag_options, std::string_view crypt_body) const;
  // The download link of a resource that no element places (the file link of en-media).
  std::string RenderFileLink(TEnexResource& resource) const;
  void RenderFileLink(TEnexResource& resource, HtmlPieces& html) const;

 private:
  void BuildResourceList(CutData* cut_data);
  std::string AttributeText(std::string_view name) const;

  xmlNode* FNoteNode;
  std::vector<std::unique_ptr<TEnexResource>> FResourceList;
  std::vector<std::string> FTagList;
  std::string FBaseHtmlFilename;
  std::shared_ptr<HtmlPieces> prepared_body_;
  std::exception_ptr prepared_error_;
};

}  // namespace plenwick
