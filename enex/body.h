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
  void Append(std::string_view piece) {
    if (!piece.empty()) pieces_.push_back(piece);
  }
  void Append(std::string text) { Append(Keep(std::move(text))); }
  const std::vector<std::string_view>& Pieces() const { return pieces_; }
  std::vector<std::string_view>& Pieces() { return pieces_; }
  // Appends the pieces of `other`, taking over what it keeps.
  void Splice(HtmlPieces&& other);
  std::string Join() const;

 private:
  std::list<std::string> kept_;  // a list never moves what it holds, not even in a splice
  std::vector<std::string_view> pieces_;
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
