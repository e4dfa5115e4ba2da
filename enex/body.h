// The element passes of the body conversion, open to tests and benchmarks.
#pragma once

#include <list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace plenwick {

class TEnexNote;

// A text held as pieces in order, so that a body with embedded attachments can go to the
// page file without being joined into one more copy.
class HtmlPieces {
 public:
  // Keeps `text` and returns a view of the kept text, valid as long as this object.
  std::string_view Keep(std::string text);
  // Appends a piece; `piece` must stay valid as long as this object (a view of Keep).
  void Append(std::string_view piece) { Append(piece, false); }
  void Append(std::string text) { Append(Keep(std::move(text))); }
  // Appends an attachment's base64 text, which holds no "<" and no ">" (the caller makes
  // sure). Later passes can tell these pieces apart without reading them.
  void AppendData(std::string_view piece) { Append(piece, true); }
  const std::vector<std::string_view>& Pieces() const { return pieces_; }
  std::vector<std::string_view>& Pieces() { return pieces_; }
  bool IsData(size_t index) const { return data_[index]; }
  // Appends the pieces of `other` as views; `other` must outlive this object, or hand
  // over what it keeps through Adopt.
  void AppendPieces(const HtmlPieces& other);
  // Takes over what `other` keeps, leaving its pieces in place.
  void Adopt(HtmlPieces& other);
  // Appends the pieces of `other`, taking over what it keeps.
  void Splice(HtmlPieces&& other);
  std::string Join() const;

 private:
  void Append(std::string_view piece, bool data) {
    if (piece.empty()) return;
    pieces_.push_back(piece);
    data_.push_back(data);
  }

  std::list<std::string> kept_;  // a list never moves what it holds, not even in a splice
  std::vector<std::string_view> pieces_;
  std::vector<bool> data_;  // per piece: attachment data
};

// Renders the en-media and en-todo elements that "<(en-[a-z]+) (.*?)\/>" finds in `body`,
// then the en-crypt elements that "<(en-[a-z]+) (.*?)>(.*?)<\/en-[a-z]+>" finds in the
// result (both caseless, UTF, newline ANY). The result is that of replacing, for each
// match in turn, every occurrence of its text in the whole body, computed in one scan per
// pass. `body` is the serialised root without its en-note tags. When `placed_hashes` is
// given, the hashes of the resources that rendered media show are added to it.
std::string RenderEnmlElements(const TEnexNote& note, std::string_view body,
                               std::set<std::string>* placed_hashes = nullptr);
// The same, as pieces appended to `out`.
void RenderEnmlElements(const TEnexNote& note, std::string body,
                        std::set<std::string>* placed_hashes, HtmlPieces& out);

}  // namespace plenwick
