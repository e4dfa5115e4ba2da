// The HTML of en-media, en-todo and en-crypt. Values from the ENEX file that land in
// attributes are escaped so that a file name or MIME type cannot become markup.
#include <string>
#include <utility>

#include "common/text.h"
#include "enex/body.h"
#include "enex/html_templates.h"
#include "enex/note.h"
#include "enex/tag_options.h"

namespace plenwick {

namespace {

// Only ASCII letters are folded; bytes at or above 0x80 must match exactly. Used for MIME types
// and the checked flag.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The serialiser writes &, < and > of the element's text as references already; a raw
// quote would end the data-crypt attribute.
std::string EscapeQuotes(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '"') {
      escaped += "&quot;";
    } else if (c == '\'') {
      escaped += "&#39;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The attachment's base64 text goes in as its own piece, mostly a view into the note: it
// is the bulk of a page, and escaped (which base64 never needs) and copied only where it
// must be.
void FillMedia(std::string_view html_template, TEnexResource& resource,
               std::string_view tag_options_text, std::string_view element, HtmlPieces& html) {
  const int64_t size = resource.Size();
  // A text left in the file: its head here, the rest copied from the file.
  const CutText* in_file = resource.TextInFile();
  std::string storage;
  // With part of the text left in the file, only the head is in memory here. Otherwise Base64View
  // either returns a view or fills storage.
  std::string_view base64 = in_file ? std::string_view(in_file->head) : resource.Base64View(storage);
  // An escaped copy is made only for text that is not plain base64 and holds characters needing
  // escape; it replaces storage.
  if (!resource.PlainBase64() && NeedsHtmlEscape(base64)) storage = HtmlEscape(base64);
  // Keep moves the owned text into the pieces, so the view stays valid after this function
  // returns. With storage empty, the view points into the resource or into in_file's head.
  if (!storage.empty()) base64 = html.Keep(std::move(storage));
  std::string markup;
  // Collected markup becomes one piece, and exchange leaves the buffer empty for the next run.
  const auto flush = [&] {
    if (!markup.empty()) html.Append(std::exchange(markup, std::string()));
  };
  FillPlaceholdersTo(html_template,
                     {{"%FILENAME%", HtmlEscape(resource.Filename())},
                      {"%MIME%", HtmlEscape(resource.Mime())},
                      {"%FILESIZE%", std::to_string(size)},
                      {"%FILESIZE_KB%", FileSizeToStr(size, false, false, false)},
                      {"%TAG_OPTIONS%", tag_options_text},
                      {"%HASH%", resource.Hash()},
                      {"%EN_MEDIA%", element},
                      {"%BASE64%", base64}},
                     [&](std::string_view piece) {
                       // The base64 piece is known by its address and length, not its contents, so
                       // a file name with the same text still counts as markup. After the head,
                       // the rest of an in-file text is appended as a range.
                       if (piece.data() == base64.data() && piece.size() == base64.size()) {
                         flush();
                         html.AppendData(piece);
                         if (in_file) html.AppendData(in_file->range);
                       } else {
                         markup.append(piece);
                       }
                     });
  // Markup after the last placeholder is still pending here.
  flush();
}

}  // namespace

bool TEnexNote::RenderEnMedia(std::string_view element, std::string_view tag_options,
                              std::string& html) const {
  const TEnexTagOptions options(tag_options);
  HtmlPieces pieces;
  // When no resource has this hash, the result is false and html is left as it was; the tests show
  // that an upper-case spelling of a known hash finds nothing.
  if (!RenderEnMedia(FindResourceByHash(options.GetValue("hash")), options, element, pieces)) {
    return false;
  }
  // The pieces are joined into one string only for this overload; the other one hands them back
  // unjoined.
  html = pieces.Join();
  return true;
}

bool TEnexNote::RenderEnMedia(TEnexResource* resource, const TEnexTagOptions& options,
                              std::string_view element, HtmlPieces& html) const {
  if (!resource) return false;

  const std::string type = options.GetValue("type");
  const bool attachment = options.IsAttachment();
  std::string_view html_template = html_templates::kFileLink;
  // PDF is matched ignoring case, but the image prefix is case-sensitive, so IMAGE/PNG gets a file
  // link. An attachment view always gives a file link.
  if (EqualsIgnoreAsciiCase(type, "application/pdf") && !attachment) {
    html_template = html_templates::kPdfFrame;
  } else if (type.starts_with("image/") && !attachment) {
    html_template = html_templates::kImage;
  }

  // EtcOptions carries the element's other attributes, such as width or alt, into %TAG_OPTIONS%.
  FillMedia(html_template, *resource, options.EtcOptions(), element, html);
  return true;
}

void TEnexNote::RenderFileLink(TEnexResource& resource, HtmlPieces& html) const {
  // A plain link has no element and no extra attributes, so both placeholders are left empty.
  FillMedia(html_templates::kFileLink, resource, "", "", html);
}

std::string TEnexNote::RenderFileLink(TEnexResource& resource) const {
  HtmlPieces pieces;
  RenderFileLink(resource, pieces);
  return pieces.Join();
}

std::string TEnexNote::RenderEnTodo(std::string_view tag_options) const {
  const TEnexTagOptions options(tag_options);
  // Only "true" in any letter case gives a checked box; "yes", "false" and a missing attribute all
  // give an unchecked one.
  return std::string(EqualsIgnoreAsciiCase(options.GetValue("checked"), "true")
                         ? html_templates::kCheckedBox
                         : html_templates::kUncheckedBox);
}

std::string TEnexNote::RenderEnCrypt(std::string_view tag_options,
                                     std::string_view crypt_body) const {
  const TEnexTagOptions options(tag_options);
  // A missing cipher or length gives empty text. Only the crypt body is quote-escaped, since the
  // serialiser has already turned its &, < and > into references.
  return FillPlaceholders(html_templates::kEncryptedText,
                          {{"%CIPHER%", options.GetValue("cipher")},
                           {"%LENGTH%", options.GetValue("length")},
                           {"%CRYPTBODY%", EscapeQuotes(crypt_body)}});
}

std::string TEnexNote::ReplaceEnMedia(const std::string& body, std::string_view element,
                                      std::string_view tag_options) const {
  std::string html;
  // Without a matching resource the body comes back unchanged, element included.
  if (!RenderEnMedia(element, tag_options, html)) return body;
  return ReplaceString(body, element, html, true, true);
}

std::string TEnexNote::ReplaceEnTodo(const std::string& body, std::string_view element,
                                     std::string_view tag_options) const {
  return ReplaceString(body, element, RenderEnTodo(tag_options), true, true);
}

std::string TEnexNote::ReplaceEnCrypt(const std::string& body, std::string_view element,
                                      std::string_view tag_options,
                                      std::string_view crypt_body) const {
  return ReplaceString(body, element, RenderEnCrypt(tag_options, crypt_body), true, true);
}

}  // namespace plenwick
