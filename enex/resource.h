// One attachment of a note: its decoded bytes, its MD5 identity and its properties.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/memory_stream.h"
#include "enex/cut_data.h"

namespace plenwick {


// Borrows the `resource` element, which must outlive the object (the document keeps it).
// The base64 data is decoded and hashed once, at construction; every other property is
// read from the element on each access.
class TEnexResource {
 public:
  // Throws PlenwickError when the `data` element does not hold a single text node. With
  // `cut_data`, a text that the reader set aside is taken back from it.
  explicit TEnexResource(xmlNode* resource_node, CutData* cut_data = nullptr);
  // A resource over `resource_node`, a copy of `original`'s element, that takes over its
  // hash and size instead of decoding again.
  TEnexResource(xmlNode* resource_node, const TEnexResource& original);
  TEnexResource(const TEnexResource&) = delete;
  TEnexResource& operator=(const TEnexResource&) = delete;

  xmlNode* ResourceNode() const { return FResourceNode; }
  // The first `resource-attributes` child, or null.
  xmlNode* AttributesNode() const;
  // MD5 of the decoded bytes, 32 lowercase hexadecimal digits.
  const std::string& Hash() const { return FHash; }
  // The text of `data` with every CR LF pair removed ("" without `data`).
  std::string Base64() const;
  // The same text without a copy where it holds no CR LF pair (the parser turns raw ones
  // into LF): a view of the element's text, or of `storage` filled with Base64().
  std::string_view Base64View(std::string& storage) const;
  // True when the text is known to hold nothing but base64 letters and white space, which
  // never need escaping in a page.
  bool PlainBase64() const { return plain_base64_; }
  // The text as the reader left it in the file (plain base64), or null.
  const CutText* TextInFile() const {
    return cut_text_ && plain_base64_ && !cut_text_->copy ? cut_text_.get() : nullptr;
  }
  std::string Mime() const;
  // The decoded bytes, decoded again from the element on first use: keeping them from
  // creation on would hold every attachment twice while its page is written.
  MemoryStream& DataStream();
  // The integer text of `width`/`height`, -1 when missing or not a whole number in range.
  int32_t Width() const;
  int32_t Height() const;
  std::string Filename() const;
  std::string SourceUrl() const;
  // True when `attachment` reads "true" in any ASCII letter case.
  bool Attachment() const;
  // Decoded byte count; rewinds the stream.
  int64_t Size();
  // Writes the decoded bytes to `filename`; false on any file error.
  bool SaveToFile(const std::string& filename);

 private:
  void DecodeData();
  // The text of `data`, in `storage` where it has to be read; false without one.
  bool DataText(std::string_view& text, std::string& storage) const;

  xmlNode* FResourceNode;
  std::shared_ptr<const CutText> cut_text_;  // the text, when the reader set it aside
  bool plain_base64_ = false;
  MemoryStream FMemStream;
  bool decoded_ = false;
  int64_t size_ = 0;
  std::string FHash;
};

// Reads an integer text the way the resource's width and height are read: leading blanks,
// a sign, "$" or "0x" for hexadecimal; anything trailing makes it invalid. -1 when invalid
// or outside the 32-bit range.
int32_t StrToIntDef(std::string_view text, int32_t default_value);

}  // namespace plenwick
