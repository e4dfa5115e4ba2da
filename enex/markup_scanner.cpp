/*
 * Tracks just enough XML syntax, one character at a time, to bound what a parser will later be
 * asked to build. Feed settles the encoding from the first two bytes, maps UTF-16 code units to
 * one char each and hands the chars to Scan. Scan skips plain text and CDATA with memchr and
 * passes every other char to the state machine in Step. Step keeps the element depth, note starts,
 * data-text stretches and the internal DTD subset; once the DOCTYPE closes, ReadEntityDeclarations
 * fills the entity table that ExpansionOf measures. Stop records the first limit reached, and
 * after it Feed accepts nothing.
 */
#include "enex/markup_scanner.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace plenwick {
namespace {

// An internal subset is a handful of declarations; anything this large is not an export.
constexpr size_t kMaxSubsetBytes = 1 << 20;
// Deeper than libxml2 lets entities nest.
constexpr int kMaxEntityNesting = 40;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNameEnd(char c) { return IsSpace(c) || c == '/' || c == '>'; }
// Chars allowed inside an entity name here; each excluded one either ends a reference or opens
// markup, a literal or a parameter reference.
bool IsNameChar(char c) {
  return !IsSpace(c) && c != ';' && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'' &&
         c != '%';
}
// Used on the growing subset text to notice "<!--", "<?" and their closings the moment their last
// char arrives.
bool EndsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

MarkupScanner::MarkupScanner(EnexLimits limits, bool any_depth)
    : limits_(limits), any_depth_(any_depth) {}

// Stretches from an earlier call are dropped here, so DataTexts only describes the bytes of the
// latest call.
size_t MarkupScanner::Feed(const char* data, size_t size) {
  data_texts_.clear();
  // Once a limit was reached, every call passes nothing; an empty call also returns 0, which
  // equals its size.
  if (!limit_reason_.empty() || size == 0) return 0;
  if (unit_size_ == 0) {
    // The encoding shows in the first two bytes, which may come one at a time.
    const std::string head = pending_ + std::string(data, std::min<size_t>(size, 2));
    // A lone first byte is held and counted as accepted: feeding "<" and then "a" returns 1 twice,
    // and the "<" is scanned with the second call.
    if (head.size() < 2) {
      pending_ = head;
      return size;
    }
    const auto b0 = static_cast<unsigned char>(head[0]);
    const auto b1 = static_cast<unsigned char>(head[1]);
    // Only a byte-order mark, FF FE or FE FF, selects 16-bit units; any other start, UTF-8 with or
    // without its mark included, is read byte by byte.
    unit_size_ = (b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF) ? 2 : 1;
    big_endian_ = b0 == 0xFE;
    // The held byte is scanned before the new bytes so offsets stay in file order; if it alone
    // hits a limit, none of this call's bytes passed.
    if (unit_size_ == 1 && !pending_.empty()) {
      const std::string first = std::move(pending_);
      pending_.clear();
      if (Scan(first.data(), first.size(), 1) < first.size()) return 0;
    }
  }
  if (unit_size_ == 1) return Scan(data, size, 1);

  // UTF-16: one char per code unit, the unit itself below 0x80 and 'x' for any other, which
  // is all that markup needs.
  const size_t carried = pending_.size();
  // The held byte, whether left from the encoding check or from an odd-sized earlier call, leads
  // the new bytes; the byte-order mark itself is scanned as one 'x' unit, so offsets count it.
  pending_.append(data, size);
  const size_t units = pending_.size() / 2;
  std::string chars(units, 'x');
  for (size_t i = 0; i < units; ++i) {
    const auto hi = static_cast<unsigned char>(pending_[2 * i + (big_endian_ ? 0 : 1)]);
    const auto lo = static_cast<unsigned char>(pending_[2 * i + (big_endian_ ? 1 : 0)]);
    if (hi == 0 && lo < 0x80) chars[i] = static_cast<char>(lo);
  }
  const size_t accepted_units = Scan(chars.data(), units, 2);
  // Passed bytes count from the start of this call: accepted units cover pending_, whose first
  // `carried` bytes came earlier. With one byte carried and nothing accepted, max(0, 1) - 1 gives
  // 0 rather than wrapping.
  if (accepted_units < units) return std::max<size_t>(accepted_units * 2, carried) - carried;
  // Only whole units are dropped; an odd last byte waits in pending_ for the next call, yet the
  // call still reports all its bytes.
  pending_.erase(0, units * 2);
  return size;
}

// Lines are counted lazily, only when a position is asked for and only over chars not counted
// before, so line_ and line_offset_ move forward together and each newline is counted once.
int64_t MarkupScanner::LineAt(int64_t at) {
  // A position in an earlier piece (a tag or reference that began there): its line is the
  // one counted so far, as names and references hold no line break.
  if (!piece_chars_ || at <= line_offset_) return line_;
  // Offsets are bytes while piece_chars_ holds one char per unit, hence the division; for UTF-16,
  // an offset 10 bytes into the piece is char 5.
  const auto index = static_cast<size_t>((at - piece_offset_) / piece_unit_);
  const size_t from = static_cast<size_t>((line_offset_ - piece_offset_) / piece_unit_);
  if (index > from) {
    line_ += std::count(piece_chars_ + from, piece_chars_ + index, '\n');
    line_offset_ = piece_offset_ + static_cast<int64_t>(index) * piece_unit_;
  }
  return line_;
}

size_t MarkupScanner::Scan(const char* chars, size_t count, int unit) {
  // line_ already describes offset_, because the previous piece was counted to its end before
  // offset_ advanced.
  piece_chars_ = chars;
  piece_offset_ = offset_;
  piece_unit_ = unit;
  line_offset_ = offset_;
  size_t i = 0;
  while (i < count) {
    size_t end = count;
    if (note_start_ >= 0 && !any_depth_) {
      // The bound is the char index where the note reaches max_note_bytes. With the note at offset
      // 3, a limit of 50 and the piece at offset 0, bound is 53: char 53 is never stepped and 53
      // bytes pass.
      const int64_t bound = (note_start_ + limits_.max_note_bytes - piece_offset_) / unit;
      if (bound <= static_cast<int64_t>(i)) {
        Stop("Note larger than " + std::to_string(limits_.max_note_bytes) + " bytes",
             piece_offset_ + static_cast<int64_t>(i) * unit);
        return i;
      }
      end = std::min<size_t>(count, static_cast<size_t>(bound));
    }
    // Text and CDATA sections run over long stretches; only their ends matter.
    if ((state_ == State::kText && entity_values_.empty()) ||
        (state_ == State::kCdata && matched_ == 0)) {
      const char wanted = state_ == State::kText ? '<' : ']';
      const void* hit = std::memchr(chars + i, wanted, end - i);
      if (!hit) {
        i = end;
        continue;
      }
      i = static_cast<size_t>(static_cast<const char*>(hit) - chars);
    }
    // A false result means Stop ran and set offset_ to the position of the limiting markup; the
    // clamp to 0 covers markup whose "<" arrived in an earlier call, such as a too-deep start tag
    // split across pieces.
    if (!Step(chars[i], piece_offset_ + static_cast<int64_t>(i) * unit)) {
      // Up to the markup that reached the limit, as far as it lies in this piece.
      return static_cast<size_t>(std::max<int64_t>(0, (offset_ - piece_offset_) / unit));
    }
    ++i;
  }
  // Counting lines to the end of the piece while piece_chars_ is still valid keeps line_ matched
  // to the new offset_ for the next call.
  LineAt(piece_offset_ + static_cast<int64_t>(count) * unit);
  offset_ += static_cast<int64_t>(count) * unit;
  piece_chars_ = nullptr;
  // An open data text is cut at the piece end but stays open, so the caller gets this call's share
  // now and the rest later.
  if (in_data_text_) CloseDataText(offset_, false);
  return count;
}

// Empty stretches are dropped except the last, so the stretch flagged `last` arrives even when the
// text ended exactly at a piece boundary; `first` goes only to the first stretch pushed.
void MarkupScanner::CloseDataText(int64_t at, bool last) {
  if (at > data_text_from_ || last) {
    data_texts_.push_back({data_text_from_, at, data_text_first_, last, note_start_});
    data_text_first_ = false;
  }
  data_text_from_ = at;
  in_data_text_ = !last;
}

bool MarkupScanner::Stop(std::string reason, int64_t at) {
  // The open stretch ends at the stop point, but never before where it began.
  if (in_data_text_) CloseDataText(std::max(at, data_text_from_), false);
  limit_reason_ = std::move(reason);
  // LineAt still needs piece_chars_, so it runs before that pointer is cleared; setting offset_ to
  // `at` lets Scan compute how many chars passed.
  limit_line_ = LineAt(at);
  offset_ = at;
  piece_chars_ = nullptr;
  return false;
}

// Runs once the start tag's name is complete but before depth_ grows at its ">", so `depth` is the
// new element's depth. A name lies on the data path only as note at 2, resource at 3 under a path
// note, or data at 4 under a path resource, read from the parent's bit in data_path_.
void MarkupScanner::OpenElement() {
  static constexpr std::string_view kDataPath[] = {"", "", "note", "resource", "data"};
  const int depth = depth_ + 1;
  on_data_path_ = !any_depth_ && unit_size_ == 1 && depth >= 2 && depth <= 4 &&
                  word_ == kDataPath[depth] && (depth == 2 || (data_path_ >> (depth - 1)) & 1);
  // Only a note whose parent is the document element counts, unless any_depth_ accepts notes at
  // every depth; word_ holds at most nine chars, so "notes" or longer names never match.
  if (word_ != "note" || (!any_depth_ && depth_ != 1)) return;
  note_starts_.push_back({markup_at_, LineAt(markup_at_)});
  // Setting note_start_ turns on the note size limit in Scan, and each note starts a fresh entity
  // expansion total.
  if (!any_depth_) {
    note_start_ = markup_at_;
    expansion_ = 0;
  }
}

bool MarkupScanner::Step(char c, int64_t at) {
  switch (state_) {
    case State::kText:
      if (c == '<') {
        // The "<" closes the data text for good: the element's text ends at its first markup.
        if (in_data_text_) CloseDataText(at, true);
        markup_at_ = at;
        state_ = State::kMarkup;
      } else if (c == '&' && !entity_values_.empty()) {
        word_.clear();
        reference_at_ = at;
        in_value_ = false;
        state_ = State::kReference;
      }
      return true;
    case State::kReference:
      if (c == ';') {
        // A reference inside an attribute value returns to the start tag, where quote_ still holds
        // the open quote.
        state_ = in_value_ ? State::kStartTag : State::kText;
        return EndReference();
      }
      // A name longer than 256 chars, or any char that cannot continue the name, ends the
      // reference unmeasured; that char is stepped again in the state the reference came from, so
      // "&a<" still opens markup at "<".
      if (IsNameChar(c) && word_.size() < 256) {
        word_ += c;
        return true;
      }
      state_ = in_value_ ? State::kStartTag : State::kText;  // not a reference: the parser says so
      return Step(c, at);
    case State::kMarkup:
      if (c == '/') {
        state_ = State::kEndTag;
      } else if (c == '!') {
        word_.clear();
        state_ = State::kBang;
      } else if (c == '?') {
        matched_ = 0;
        state_ = State::kPi;
      } else {
        // The depth limit is checked at the "<" of a start tag, so passed bytes end just before
        // it: with max_depth 4, "<a><note><b><c><d>" stops at "<d>".
        if (!any_depth_ && depth_ + 1 > limits_.max_depth) {
          return Stop(
              "Elements nested deeper than " + std::to_string(limits_.max_depth) + " levels",
              markup_at_);
        }
        word_.assign(1, c);
        quote_ = 0;
        tag_empty_ = false;
        in_name_ = true;
        state_ = State::kStartTag;
      }
      return true;
    case State::kStartTag:
      if (in_name_) {
        if (!IsNameEnd(c)) {
          if (word_.size() < 9) word_ += c;  // only "note", "resource" and "data" matter
          return true;
        }
        // The char that ended the name falls through to the attribute handling below, so "<a>" and
        // "<a/>" close correctly.
        in_name_ = false;
        OpenElement();
      }
      // Inside a quoted value ">" and "/" mean nothing, which is why <note x='>'/> is still one
      // empty tag.
      if (quote_ != 0) {
        if (c == quote_) {
          quote_ = 0;
        } else if (c == '&' && !entity_values_.empty()) {
          word_.clear();
          reference_at_ = at;
          in_value_ = true;
          state_ = State::kReference;
        }
        return true;
      }
      if (c == '"' || c == '\'') {
        quote_ = c;
      } else if (c == '>') {
        state_ = State::kText;
        if (!tag_empty_) {
          ++depth_;
          // Bits exist only for depths up to 31 of the unsigned mask; each new element first
          // clears its depth's bit, so an earlier sibling's bit does not carry over.
          if (depth_ < 32) {
            data_path_ = (data_path_ & ~(1u << depth_)) | (on_data_path_ ? 1u << depth_ : 0);
          }
          // The data text begins right after the ">" of a data element on the path.
          if (depth_ == 4 && on_data_path_) {
            in_data_text_ = true;
            data_text_from_ = at + 1;
            data_text_first_ = true;
          }
        } else if (depth_ == 1) {
          note_start_ = -1;  // an empty note ends where it starts
        }
      } else {
        // Only a "/" directly before ">" makes the tag empty; any later char resets this.
        tag_empty_ = c == '/';
      }
      return true;
    case State::kEndTag:
      if (c == '>') {
        state_ = State::kText;
        // End tags are not matched by name; each one closes the innermost open level.
        if (depth_ > 0 && depth_ < 32) data_path_ &= ~(1u << depth_);
        if (depth_ > 0) --depth_;
        // Back at the document element, the top-level note has ended and the size limit no longer
        // applies.
        if (depth_ <= 1) note_start_ = -1;
      }
      return true;
    case State::kBang:
      word_ += c;
      // The keyword grows one char at a time until it matches "--", "[CDATA[" or "DOCTYPE", or
      // stops being a prefix of all three; other declarations are skipped to the next ">".
      if (word_ == "--") {
        matched_ = 0;
        state_ = State::kComment;
      } else if (word_ == "[CDATA[") {
        matched_ = 0;
        state_ = State::kCdata;
      } else if (word_ == "DOCTYPE") {
        quote_ = 0;
        in_subset_ = false;
        subset_text_.clear();
        state_ = State::kDoctype;
      } else if (std::string_view("--").substr(0, word_.size()) != word_ &&
                 std::string_view("[CDATA[").substr(0, word_.size()) != word_ &&
                 std::string_view("DOCTYPE").substr(0, word_.size()) != word_) {
        state_ = State::kSkipDeclaration;
      }
      return true;
    case State::kComment:
    case State::kCdata:  // each ends at two of its closing characters and a ">"
      if (c == (state_ == State::kComment ? '-' : ']')) {
        // The count stops at 2 so that "--->" or "]]]>" still closes; any other char resets it.
        matched_ = std::min(matched_ + 1, 2);
      } else {
        if (c == '>' && matched_ == 2) state_ = State::kText;
        matched_ = 0;
      }
      return true;
    case State::kPi:
      // matched_ is 1 only when the previous char was "?", so "?>" closes the instruction.
      if (c == '>' && matched_ == 1) state_ = State::kText;
      matched_ = c == '?' ? 1 : 0;
      return true;
    case State::kSkipDeclaration:
      if (c == '>') state_ = State::kText;
      return true;
    case State::kDoctype:
      // Before "[" and after "]", quoted identifiers are passed over so a "[" or ">" inside them
      // does not count.
      if (!in_subset_) {
        if (quote_ != 0) {
          if (c == quote_) quote_ = 0;
        } else if (c == '"' || c == '\'') {
          quote_ = c;
        } else if (c == '[') {
          in_subset_ = true;
          subset_state_ = 0;
        } else if (c == '>') {
          state_ = State::kText;
          // Declarations are read only once the whole DOCTYPE has closed, so references before
          // that point are not measured.
          subset_ = subset_text_;
          ReadEntityDeclarations();
        }
        return true;
      }
      // Checked before each char is added, so the stop lands on the char that would take the
      // subset past kMaxSubsetBytes.
      if (subset_text_.size() >= kMaxSubsetBytes) {
        return Stop("Internal DTD subset larger than " + std::to_string(kMaxSubsetBytes) + " bytes",
                    at);
      }
      // A "]" ends the subset only outside comments, processing instructions and literals.
      if (subset_state_ == 0 && quote_ == 0 && c == ']') {
        in_subset_ = false;
        return true;
      }
      subset_text_ += c;
      // subset_state_ keeps quotes and "]" inside a comment or PI from counting, as in <!-- it's ]
      // -->.
      if (subset_state_ == 1) {
        if (EndsWith(subset_text_, "-->")) subset_state_ = 0;
      } else if (subset_state_ == 2) {
        if (EndsWith(subset_text_, "?>")) subset_state_ = 0;
      } else if (quote_ != 0) {
        if (c == quote_) quote_ = 0;
      } else if (c == '"' || c == '\'') {
        quote_ = c;
      } else if (EndsWith(subset_text_, "<!--")) {
        subset_state_ = 1;
      } else if (EndsWith(subset_text_, "<?")) {
        subset_state_ = 2;
      }
      return true;
  }
  return true;
}

// Walks the saved subset once, collecting general entities with literal values into entity_values_
// and noting whether any parameter-entity reference appears.
void MarkupScanner::ReadEntityDeclarations() {
  const std::string& text = subset_;
  size_t at = 0;
  while (at < text.size()) {
    // Literals, comments and processing instructions are passed over whole; a "%" met
    // anywhere else is a parameter-entity reference, which may declare what this reading
    // cannot see.
    const char c = text[at];
    if (text.compare(at, 4, "<!--") == 0) {
      const size_t end = text.find("-->", at + 4);
      at = end == std::string::npos ? text.size() : end + 3;
      continue;
    }
    if (text.compare(at, 2, "<?") == 0) {
      const size_t end = text.find("?>", at + 2);
      at = end == std::string::npos ? text.size() : end + 2;
      continue;
    }
    if (c == '"' || c == '\'') {
      const size_t end = text.find(c, at + 1);
      at = end == std::string::npos ? text.size() : end + 1;
      continue;
    }
    // Such a reference makes undeclared names count as too large in ExpansionOf, since they may be
    // declared where this reading cannot see.
    if (c == '%' && at + 1 < text.size() && IsNameChar(text[at + 1])) parameter_entities_ = true;
    if (text.compare(at, 8, "<!ENTITY") != 0) {
      ++at;
      continue;
    }
    at += 8;
    while (at < text.size() && IsSpace(text[at])) ++at;
    // Only the "%" is skipped; the name and literal that follow are passed over by the loop as
    // plain chars and a literal.
    if (at < text.size() && text[at] == '%') {
      ++at;  // a parameter entity's declaration: harmless until referenced
      continue;
    }
    const size_t name_begin = at;
    while (at < text.size() && IsNameChar(text[at])) ++at;
    const std::string name = text.substr(name_begin, at - name_begin);
    while (at < text.size() && IsSpace(text[at])) ++at;
    std::string value;  // an external entity is never read: it expands to nothing
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
      const size_t end = text.find(text[at], at + 1);
      // An unterminated literal ends the reading; entities declared before it keep their values.
      if (end == std::string::npos) break;
      value = text.substr(at + 1, end - at - 1);
      at = end + 1;
    }
    if (!name.empty()) entity_values_.emplace(name, std::move(value));  // the first counts
  }
  // An empty-name placeholder makes entity_values_ non-empty, so Step follows references and
  // undeclared ones are charged in full.
  if (parameter_entities_ && entity_values_.empty()) entity_values_.emplace("", "");
}

// Returns how many chars a reference expands to, memoized in entity_sizes_ and capped at too_much.
// With x = "0123456789" and y = "&x;&x;&x;", y costs 30, and a note using &y; twice reaches 60.
int64_t MarkupScanner::ExpansionOf(const std::string& name, int nesting) {
  static constexpr std::string_view kPredefined[] = {"amp", "lt", "gt", "quot", "apos"};
  if (std::find(std::begin(kPredefined), std::end(kPredefined), name) != std::end(kPredefined)) {
    return 1;
  }
  const int64_t too_much = limits_.max_entity_expansion + 1;
  const auto known = entity_sizes_.find(name);
  // A stored -1 marks an entity still being measured, so a reference back to it counts as too
  // large.
  if (known != entity_sizes_.end()) return known->second < 0 ? too_much : known->second;
  const auto declared = entity_values_.find(name);
  // Undeclared: the parser rejects it, unless a parameter entity may have declared it.
  if (declared == entity_values_.end()) return parameter_entities_ ? too_much : 0;
  // Chains nested deeper than kMaxEntityNesting are charged in full.
  if (nesting > kMaxEntityNesting) return too_much;
  entity_sizes_[name] = -1;  // a reference to itself is never finite
  const std::string& value = declared->second;
  int64_t size = 0;
  // The loop stops once the sum is already too large, so a value of many references is not walked
  // further.
  for (size_t at = 0; at < value.size() && size < too_much;) {
    const size_t amp = value.find('&', at);
    if (amp == std::string::npos) {
      size += static_cast<int64_t>(value.size() - at);
      break;
    }
    size += static_cast<int64_t>(amp - at);
    const size_t semicolon = value.find(';', amp);
    // A "&" without ";" is counted as its literal chars.
    if (semicolon == std::string::npos) {
      size += static_cast<int64_t>(value.size() - amp);
      break;
    }
    const std::string inner = value.substr(amp + 1, semicolon - amp - 1);
    // Character references cost one char; named ones recurse one level deeper.
    size += inner.empty() || inner[0] == '#' ? 1 : ExpansionOf(inner, nesting + 1);
    at = semicolon + 1;
  }
  size = std::min(size, too_much);
  entity_sizes_[name] = size;
  return size;
}

// Character references and any_depth_ scanning add nothing; otherwise the expansion joins the
// note's total, and the stop falls on the "&", so passed bytes end before the reference that
// crossed the limit.
bool MarkupScanner::EndReference() {
  if (any_depth_ || word_.empty() || word_[0] == '#') return true;
  expansion_ += ExpansionOf(word_, 0);
  if (expansion_ <= limits_.max_entity_expansion) return true;
  return Stop("Entity references expanding to more than " +
                  std::to_string(limits_.max_entity_expansion) + " characters",
              reference_at_);
}

}  // namespace plenwick
