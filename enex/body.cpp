// ENML to HTML: the content is parsed only to get a regular serialisation of its root,
// in which two expressions find the ENML-only elements that the renderers replace.
#include "enex/body.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "enex/cut_data.h"
#include "enex/html_templates.h"
#include "enex/note.h"
#include "enex/regex.h"
#include "enex/tag_options.h"
#include "enex/xml.h"

namespace plenwick {

namespace {

constexpr size_t npos = std::string_view::npos;

const Regex& EmptyElementExpression() {
  static const Regex kExpression(R"(<(en-[a-z]+) (.*?)\/>)", PCRE2_CASELESS, PCRE2_NEWLINE_ANY);
  return kExpression;
}

const Regex& ElementWithTextExpression() {
  static const Regex kExpression(R"(<(en-[a-z]+) (.*?)>(.*?)<\/en-[a-z]+>)", PCRE2_CASELESS,
                                 PCRE2_NEWLINE_ANY);
  return kExpression;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCaseAt(std::string_view text, size_t at, std::string_view lower_word) {
  if (at > text.size() || text.size() - at < lower_word.size()) return false;
  for (size_t i = 0; i < lower_word.size(); ++i) {
    if (AsciiLower(text[at + i]) != lower_word[i]) return false;
  }
  return true;
}

bool EqualsIgnoreCase(std::string_view text, std::string_view lower_word) {
  return text.size() == lower_word.size() && EqualsIgnoreCaseAt(text, 0, lower_word);
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the character at `at` if caseless "[a-z]" matches it, else 0: the ASCII
// letters, and the long s and the Kelvin sign, whose case folds are s and k.
size_t CaselessLetterLength(std::string_view text, size_t at) {
  if (IsAsciiLetter(text[at])) return 1;
  if (text.substr(at, 2) == "\xC5\xBF") return 2;
  if (text.substr(at, 3) == "\xE2\x84\xAA") return 3;
  return 0;
}

// The length of an end tag "</en-" letters ">" (any case) at `at`, 0 when there is none.
size_t EndTagLength(std::string_view text, size_t at) {
  if (!EqualsIgnoreCaseAt(text, at, "</en-")) return 0;
  size_t i = at + 5;
  while (i < text.size()) {
    const size_t length = CaselessLetterLength(text, i);
    if (length == 0) break;
    i += length;
  }
  if (i == at + 5 || i >= text.size() || text[i] != '>') return 0;
  return i + 1 - at;
}

// The first position at or after a query of `find`, answered from the last search while
// the queries move forward, so that a scan stays linear.
class ForwardSearch {
 public:
  explicit ForwardSearch(std::function<size_t(size_t)> find) : find_(std::move(find)) {}
  size_t Next(size_t from) {
    if (!searched_ || from < from_ || (found_ != npos && found_ < from)) {
      from_ = from;
      found_ = find_(from);
      searched_ = true;
    }
    return found_;
  }

 private:
  std::function<size_t(size_t)> find_;
  bool searched_ = false;
  size_t from_ = 0;
  size_t found_ = npos;
};

// Where a match of an expression that begins at a given "<" must end: every text the
// expression matches ends at the first terminator its start allows, so each start in a
// body holds at most one matched text.
class MatchEnd {
 public:
  virtual ~MatchEnd() = default;
  // One past the end, npos when no match can start here or later.
  virtual size_t From(size_t start) = 0;
};

// "<en-x ...": just behind the first "/>" after the start.
class EmptyElementEnd : public MatchEnd {
 public:
  explicit EmptyElementEnd(std::string_view body)
      : close_([body](size_t from) { return body.find("/>", from); }) {}
  size_t From(size_t start) override {
    const size_t close = close_.Next(start + 1);
    return close == npos ? npos : close + 2;
  }

 private:
  ForwardSearch close_;
};

// "<en-x ...>...</en-y>": the first end tag after the first ">" after the start.
class ElementWithTextEnd : public MatchEnd {
 public:
  explicit ElementWithTextEnd(std::string_view body)
      : body_(body),
        tag_close_([body](size_t from) { return body.find('>', from); }),
        end_tag_([body](size_t from) {
          for (size_t at = body.find("</", from); at != npos; at = body.find("</", at + 1)) {
            if (EndTagLength(body, at) != 0) return at;
          }
          return npos;
        }) {}
  size_t From(size_t start) override {
    const size_t tag_close = tag_close_.Next(start + 1);
    if (tag_close == npos) return npos;
    const size_t end_tag = end_tag_.Next(tag_close + 1);
    return end_tag == npos ? npos : end_tag + EndTagLength(body_, end_tag);
  }

 private:
  std::string_view body_;
  ForwardSearch tag_close_;
  ForwardSearch end_tag_;
};

// Whether `text` holds "<en-" in any letter case: where a second-pass match must start.
bool HoldsEnmlStart(std::string_view text) {
  for (size_t at = text.find('<'); at != npos; at = text.find('<', at + 1)) {
    if (EqualsIgnoreCaseAt(text, at + 1, "en-")) return true;
  }
  return false;
}

struct Rendered {
  std::string_view text;  // the matched element, a view into the pass's body
  HtmlPieces html;
  std::string hash;  // the resource a rendered en-media shows
};

// Whether replacing one element after the other could differ from replacing all of their
// occurrences in the original body at once: a rendered element could hold the start of
// another one, or a matched text could run into the HTML put in place of another.
bool MayInterfere(const std::vector<Rendered>& rendered) {
  // Attachment data holds no "<", and the markup around it ends and begins with template
  // text, so a "<en-" would lie within one piece of markup.
  for (const Rendered& r : rendered) {
    for (const HtmlPieces::Piece& piece : r.html.Pieces()) {
      if (!piece.data && HoldsEnmlStart(piece.text)) return true;
    }
  }
  for (const Rendered& r : rendered) {
    for (size_t at = r.text.find('<', 1); at != npos; at = r.text.find('<', at + 1)) {
      const std::string_view rest = r.text.substr(at);
      for (std::string_view html_template : html_templates::kTemplates) {
        const std::string_view opener = html_template.substr(0, html_template.find('%'));
        if (rest.starts_with(opener) || opener.starts_with(rest)) return true;
      }
    }
  }
  return false;
}

using Renderer = std::function<bool(Regex::Groups groups, Rendered& rendered)>;

// One pass: each distinct text the expression matches in `body` is rendered once (the
// first match of a text decides), then one scan replaces the occurrences. Where the
// occurrences of two texts overlap, the text matched first wins, as it would when each
// match replaced all its occurrences in turn. `body` must outlive `out`. Without
// `may_join`, false (and nothing appended) where the rendered elements would have to be
// replaced one after the other in a joined copy.
template <typename End>
bool ReplaceMatches(std::string_view body, const Regex& expression, const Renderer& render,
                    std::set<std::string>* placed_hashes, HtmlPieces& out, bool may_join = true) {
  End match_end(body);
  constexpr size_t kNotRendered = npos;
  std::vector<Rendered> rendered;
  std::vector<size_t> sequence;  // the rendered text of every match, in match order
  std::unordered_map<std::string_view, size_t> index_of;
  // A match that renders nothing (an en-crypt start running on to the next "/>", an
  // en-media whose resource is missing) must not swallow the elements after it on its line.
  expression.ForEachMatchKeepingUnused(body, [&](Regex::Groups groups) {
    auto [it, added] = index_of.try_emplace(groups[0], kNotRendered);
    if (added) {
      Rendered r{groups[0], HtmlPieces(), {}};
      if (render(groups, r)) {
        it->second = rendered.size();
        rendered.push_back(std::move(r));
      }
    }
    if (it->second == kNotRendered) return false;
    sequence.push_back(it->second);
    return true;
  });
  if (rendered.empty()) {
    out.Append(body);
    return true;
  }

  std::vector<bool> placed(rendered.size(), false);
  if (MayInterfere(rendered)) {
    if (!may_join) return false;
    std::string result(body);
    for (size_t k : sequence) {
      if (result.find(rendered[k].text) != npos) placed[k] = true;
      result = ReplaceString(result, rendered[k].text, rendered[k].html.Join(), true, true);
    }
    out.Append(std::move(result));
  } else {
    std::unordered_set<size_t> lengths;
    for (const Rendered& r : rendered) lengths.insert(r.text.size());
    struct Occurrence {
      size_t start, end, text;
    };
    std::vector<Occurrence> occurrences;
    bool disjoint = true;
    for (size_t start = body.find('<'); start != npos; start = body.find('<', start + 1)) {
      if (!EqualsIgnoreCaseAt(body, start + 1, "en-")) continue;
      const size_t end = match_end.From(start);
      if (end == npos) break;
      if (!lengths.contains(end - start)) continue;
      auto it = index_of.find(body.substr(start, end - start));
      if (it == index_of.end() || it->second == kNotRendered) continue;
      if (!occurrences.empty() && start < occurrences.back().end) disjoint = false;
      occurrences.push_back({start, end, it->second});
    }

    // start -> (end, text) of the occurrences that are replaced
    std::map<size_t, std::pair<size_t, size_t>> replaced;
    if (disjoint) {
      for (const Occurrence& o : occurrences)
        replaced.emplace_hint(replaced.end(), o.start, std::pair(o.end, o.text));
    } else {
      std::vector<std::vector<const Occurrence*>> by_text(rendered.size());
      for (const Occurrence& o : occurrences) by_text[o.text].push_back(&o);
      const auto overlaps_replaced = [&replaced](size_t start, size_t end) {
        auto next = replaced.lower_bound(start);
        if (next != replaced.end() && next->first < end) return true;
        return next != replaced.begin() && std::prev(next)->second.first > start;
      };
      for (size_t k = 0; k < rendered.size(); ++k) {  // texts in order of first match
        size_t last_end = 0;
        for (const Occurrence* o : by_text[k]) {
          if (o->start < last_end || overlaps_replaced(o->start, o->end)) continue;
          replaced.emplace(o->start, std::pair(o->end, k));
          last_end = o->end;
        }
      }
    }

    // Bodies with embedded attachments run to many megabytes: the pieces are not joined,
    // and an element placed many times is held once.
    for (Rendered& r : rendered) out.Adopt(r.html);
    size_t copied = 0;
    for (const auto& [start, end_and_text] : replaced) {
      const size_t k = end_and_text.second;
      out.Append(body.substr(copied, start - copied));
      out.AppendPieces(rendered[k].html);
      placed[k] = true;
      copied = end_and_text.first;
    }
    out.Append(body.substr(copied));
  }
  if (placed_hashes) {
    for (size_t k = 0; k < rendered.size(); ++k) {
      if (placed[k] && !rendered[k].hash.empty()) placed_hashes->insert(rendered[k].hash);
    }
  }
  return true;
}

struct XmlParserCtxtFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

struct ParseErrors {
  std::string_view source;  // the content as the note holds it, for the error's line
  std::string message;      // the first error, formatted
  int code = 0;
};

// Only a prolog (declaration, document type, comments, processing instructions) and white
// space: a content without any element.
bool HoldsNoElement(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++at;
      continue;
    }
    if (c != '<' || at + 1 >= text.size()) return false;
    size_t end;
    if (text.substr(at, 4) == "<!--") {
      end = text.find("-->", at + 4);
      if (end != npos) end += 3;
    } else if (text[at + 1] == '?') {
      end = text.find("?>", at + 2);
      if (end != npos) end += 2;
    } else if (text[at + 1] == '!') {
      const size_t subset = text.find('[', at);
      end = text.find('>', at);
      if (subset != npos && subset < end) end = text.find("]", subset);
      if (end != npos) end = text.find('>', end);
      if (end != npos) end += 1;
    } else {
      return false;
    }
    if (end == npos) return false;
    at = end;
  }
  return true;
}

// The serialised root element of `source`, "" when it holds no element. Throws
// PlenwickError with the parser's message when it is not well-formed.
std::string SerializedRoot(const std::string& source, std::string_view shown_source) {
  std::unique_ptr<xmlParserCtxt, XmlParserCtxtFree> context(xmlNewParserCtxt());
  if (!context) throw PlenwickError("Out of memory while parsing the note's content");
  ParseErrors errors{shown_source, {}, 0};
  XmlDocPtr doc;
  {
    ScopedErrorHandler guard(&errors, [](void* data, auto* error) {
      auto* errors = static_cast<ParseErrors*>(data);
      if (!error || error->level < XML_ERR_ERROR || !errors->message.empty()) return;
      errors->message = FormatParseError(error, errors->source);
      errors->code = error->code;
    });
    // No entity substitution and no DTD loading: the document type line names a DTD on
    // the network, which is never fetched.
    doc.reset(xmlCtxtReadMemory(context.get(), source.data(), static_cast<int>(source.size()),
                                nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_HUGE));
  }
  if (!doc) {
    if (errors.code == XML_ERR_DOCUMENT_EMPTY && HoldsNoElement(source)) return "";
    throw PlenwickError(errors.message.empty() ? "The note's content is not well-formed XML"
                                               : errors.message);
  }
  xmlNode* root = xmlDocGetRootElement(doc.get());
  return root ? SerializeNode(doc.get(), root) : "";
}

std::string Utf8(char32_t code_point) {
  std::string bytes;
  bytes += static_cast<char>(0xE0 | (code_point >> 12));
  bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  bytes += static_cast<char>(0x80 | (code_point & 0x3F));
  return bytes;
}

bool IsNameStart(char c) { return IsAsciiLetter(c) || c == '_' || c == ':'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// The ENML DTD declares the HTML entities (&eacute;, &mdash;, ...), but it is never loaded,
// so the parser would reject their references. Each "&name;" other than the five that XML
// predefines gets the returned marker, a private-use character the content does not hold,
// in place of its "&"; the marker goes back to "&" after serialisation. "" when nothing
// needed protection.
std::string ProtectEntityReferences(std::string& text) {
  std::vector<size_t> references;
  for (size_t at = text.find('&'); at != npos; at = text.find('&', at + 1)) {
    size_t end = at + 1;
    if (end >= text.size() || !IsNameStart(text[end])) continue;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    if (end >= text.size() || text[end] != ';') continue;
    const std::string_view name = std::string_view(text).substr(at + 1, end - at - 1);
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") {
      continue;
    }
    references.push_back(at);
  }
  if (references.empty()) return "";
  std::string marker;
  for (char32_t code_point = 0xE000; code_point < 0xE100 && marker.empty(); ++code_point) {
    if (text.find(Utf8(code_point)) == npos) marker = Utf8(code_point);
  }
  if (marker.empty()) return "";  // left to the parser
  std::string protected_text;
  protected_text.reserve(text.size() + references.size() * (marker.size() - 1));
  size_t copied = 0;
  for (size_t at : references) {
    protected_text.append(text, copied, at - copied);
    protected_text += marker;
    copied = at + 1;
  }
  protected_text.append(text, copied);
  text = std::move(protected_text);
  return marker;
}

}  // namespace

std::string_view HtmlPieces::Keep(std::string text) {
  kept_.push_back(std::move(text));
  return kept_.back();
}

void HtmlPieces::AppendPieces(const HtmlPieces& other) {
  pieces_.insert(pieces_.end(), other.pieces_.begin(), other.pieces_.end());
}

void HtmlPieces::Adopt(HtmlPieces& other) { kept_.splice(kept_.end(), other.kept_); }

void HtmlPieces::Splice(HtmlPieces&& other) {
  Adopt(other);
  AppendPieces(other);
  other.pieces_.clear();
}

std::string HtmlPieces::Join() const {
  size_t size = 0;
  for (const Piece& piece : pieces_) {
    size += piece.range ? static_cast<size_t>(piece.range->size) : piece.text.size();
  }
  std::string text;
  text.reserve(size);
  for (const Piece& piece : pieces_) {
    if (!piece.range) {
      text.append(piece.text);
    } else if (!piece.range->file->ReadAt(piece.range->offset,
                                          static_cast<size_t>(piece.range->size), text)) {
      throw PlenwickError("The ENEX file changed while it was read: an attachment is no longer there");
    }
  }
  return text;
}

std::string RenderEnmlElements(const TEnexNote& note, std::string_view body,
                               std::set<std::string>* placed_hashes) {
  HtmlPieces pieces;
  RenderEnmlElements(note, std::string(body), placed_hashes, pieces);
  return pieces.Join();
}

void RenderEnmlElements(const TEnexNote& note, std::string body,
                        std::set<std::string>* placed_hashes, HtmlPieces& out) {
  // The first resource of each hash, as the note's own lookup finds it, without a walk
  // through the list per element.
  std::unordered_map<std::string_view, TEnexResource*> by_hash;
  for (const auto& resource : note.ResourceList())
    by_hash.try_emplace(resource->Hash(), resource.get());

  HtmlPieces first_pass;
  ReplaceMatches<EmptyElementEnd>(
      out.Keep(std::move(body)), EmptyElementExpression(),
      [&note, &by_hash](Regex::Groups groups, Rendered& rendered) {
        if (EqualsIgnoreCase(groups[1], "en-media")) {
          const TEnexTagOptions options(groups[2]);
          const auto found = by_hash.find(options.GetValue("hash"));
          if (found == by_hash.end()) return false;
          rendered.hash = found->second->Hash();
          return note.RenderEnMedia(found->second, options, groups[0], rendered.html);
        }
        if (EqualsIgnoreCase(groups[1], "en-todo")) {
          rendered.html.Append(note.RenderEnTodo(groups[2]));
          return true;
        }
        return false;
      },
      placed_hashes, first_pass);
  // Rendered HTML never holds "<en-", so without one in the pieces the second expression
  // has nothing to find and the pieces stay apart.
  bool second_pass = false;
  for (const HtmlPieces::Piece& piece : first_pass.Pieces()) {
    second_pass = second_pass || (!piece.data && HoldsEnmlStart(piece.text));
  }
  if (!second_pass) {
    out.Splice(std::move(first_pass));
    return;
  }

  // The second expression reads the first pass's result as one text, but attachment data
  // that holds a line break stands there as one "\n": "." matches no line break, so no
  // match and no occurrence of a matched text can take in any part of such data (nor
  // start in it, as it holds no "<"), and the result is the same without copying it.
  std::vector<std::pair<size_t, HtmlPieces::Piece>> stand_ins;  // offset of the "\n", data
  std::string joined;
  for (const HtmlPieces::Piece& piece : first_pass.Pieces()) {
    const bool line_break =
        piece.data && (piece.range ? piece.range->line_breaks
                                   : piece.text.find_first_of("\r\n") != npos);
    if (line_break) {
      stand_ins.emplace_back(joined.size(), piece);
      joined += '\n';
    } else if (piece.range) {
      HtmlPieces one;
      one.Append(piece);
      joined += one.Join();
    } else {
      joined += piece.text;
    }
  }
  const std::string_view text = out.Keep(std::move(joined));
  out.Adopt(first_pass);
  const Renderer render_crypt = [&note](Regex::Groups groups, Rendered& rendered) {
    if (!EqualsIgnoreCase(groups[1], "en-crypt")) return false;
    rendered.html.Append(note.RenderEnCrypt(groups[2], groups[3]));
    return true;
  };
  HtmlPieces second;
  if (!ReplaceMatches<ElementWithTextEnd>(text, ElementWithTextExpression(), render_crypt,
                                          nullptr, second, stand_ins.empty())) {
    // Replacing one element after the other needs the real text.
    ReplaceMatches<ElementWithTextEnd>(out.Keep(first_pass.Join()), ElementWithTextExpression(),
                                       render_crypt, nullptr, second);
  }
  for (const HtmlPieces::Piece& second_piece : second.Pieces()) {
    const std::string_view piece = second_piece.text;
    if (stand_ins.empty() || piece.data() < text.data() || piece.data() >= text.data() + text.size()) {
      out.Append(second_piece);
      continue;
    }
    size_t begin = static_cast<size_t>(piece.data() - text.data());
    const size_t end = begin + piece.size();
    auto stand_in = std::lower_bound(stand_ins.begin(), stand_ins.end(), begin,
                                     [](const auto& s, size_t at) { return s.first < at; });
    for (; stand_in != stand_ins.end() && stand_in->first < end; ++stand_in) {
      out.Append(text.substr(begin, stand_in->first - begin));
      out.Append(stand_in->second);
      begin = stand_in->first + 1;
    }
    out.Append(text.substr(begin, end - begin));
  }
  out.Adopt(second);
}

void TEnexNote::PrepareBody() {
  auto body = std::make_shared<HtmlPieces>();
  try {
    ContentHtmlBody(*body);
    prepared_body_ = std::move(body);
  } catch (...) {
    prepared_error_ = std::current_exception();
  }
}

std::string TEnexNote::ContentHtmlBody() {
  HtmlPieces pieces;
  ContentHtmlBody(pieces);
  return pieces.Join();
}

void TEnexNote::ContentHtmlBody(HtmlPieces& body) {
  std::string content = Content();
  // Some exports put white space before the XML declaration, which no parser accepts.
  const size_t first = content.find_first_not_of(" \t\r\n");

  std::set<std::string> placed_hashes;
  if (first != npos) {
    content.erase(0, first);
    std::string source = ReplaceString(content, "&nbsp;", "#nbsp;", true, true);
    const std::string marker = ProtectEntityReferences(source);
    std::string root = SerializedRoot(source, content);
    root = ReplaceString(root, "<en-note>", "", true, false);
    root = ReplaceString(root, "</en-note>", "", true, false);
    if (!marker.empty()) root = ReplaceString(root, marker, "&", true, true);
    RenderEnmlElements(*this, std::move(root), &placed_hashes, body);
    // A marker never spans two pieces: each piece of rendered HTML begins with "<" and
    // ends with ">".
    for (HtmlPieces::Piece& piece : body.Pieces()) {
      if (!piece.range && piece.text.find("#nbsp;") != npos) {
        piece.text = body.Keep(ReplaceString(piece.text, "#nbsp;", "&nbsp;", true, true));
      }
    }
  }

  // A resource that no element places would be lost from the page, which is the note's
  // archive: it follows the body as a download link.
  HtmlPieces unplaced;
  for (const auto& resource : ResourceList()) {
    if (!placed_hashes.contains(resource->Hash())) RenderFileLink(*resource, unplaced);
  }
  if (!unplaced.Pieces().empty()) {
    body.Append(std::string(R"(<div class="unreferenced-resources">)"));
    body.Splice(std::move(unplaced));
    body.Append(std::string("</div>"));
  }
}

}  // namespace plenwick
