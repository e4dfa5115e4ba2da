// The element passes of the body conversion, open to tests and benchmarks.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace plenwick {

class TEnexNote;

// Renders the en-media and en-todo elements that "<(en-[a-z]+) (.*?)\/>" finds in `body`,
// then the en-crypt elements that "<(en-[a-z]+) (.*?)>(.*?)<\/en-[a-z]+>" finds in the
// result (both caseless, UTF, newline ANY). The result is that of replacing, for each
// match in turn, every occurrence of its text in the whole body, computed in one scan per
// pass. `body` is the serialised root without its en-note tags. When `placed_hashes` is
// given, the hashes of the resources that rendered media show are added to it.
std::string RenderEnmlElements(const TEnexNote& note, std::string_view body,
                               std::set<std::string>* placed_hashes = nullptr);

}  // namespace plenwick
