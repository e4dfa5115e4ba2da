// The element passes of the body conversion, open to tests and benchmarks.
#pragma once

#include <list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace plenwick {

class TEnexNote;

struct FileRange;

// A text held as pieces in order, so that a body with embedded attachments can go to the
// page file without being joined into one more copy.
class HtmlPieces {
 public:
  struct Piece {
    std::string_view text;             // unless `range` is set
    const FileRange* range = nullptr;  // bytes of the ENEX file
    bool data = false;                 // attachment data: no "<", no ">"
  };

  // Keeps `text` and returns a view of the kept text, valid as long as this object.
  std::string_view Keep(std::string text);
  // Appends a piece; `piece` must stay valid as long as this object (a view of Keep).
  void Append(std::string_view piece) { Append(Piece{piece, nullptr, false}); }
  void Append(std::string text) { Append(Keep(std::move(text))); }
  // Appends an attachment's base64 text, which holds no "<" and no ">" (the caller makes
  // sure). Later passes can tell these pieces apart without reading them.
  void AppendData(std::string_view piece) { Append(Piece{piece, nullptr, true}); }
  // The same for base64 text left in the ENEX file; `range` must outlive this object.
  void AppendData(const FileRange& range) { Append(Piece{{}, &range, true}); }
  void Append(const Piece& piece) {
    if (!piece.text.empty() || piece.range) pieces_.push_back(piece);
  }
  const std::vector<Piece>& Pieces() const { return pieces_; }
  std::vector<Piece>& Pieces() { return pieces_; }
  bool IsData(size_t index) const { return pieces_[index].data; }
  // Appends the pieces of `other` as views; `other` must outlive this object, or hand
  // over what it keeps through Adopt.
  void AppendPieces(const HtmlPieces& other);
  // Takes over what `other` keeps, leaving its pieces in place.
  void Adopt(HtmlPieces& other);
  // Appends the pieces of `other`, taking over what it keeps.
  void Splice(HtmlPieces&& other);
  // The whole text; reads the file ranges (throws PlenwickError when the file no longer
  // holds them).
  std::string Join() const;

 private:
  std::list<std::string> kept_;  // a list never moves what it holds, not even in a splice
  std::vector<Piece> pieces_;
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
