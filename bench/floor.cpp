// The floor of the conversion: the least work any converter of an ENEX file must do. It
// streams the file, expands one note at a time, strips and decodes every attachment, hashes
// the bytes and writes the base64 text back out, one file per note. A converter cannot beat
// it; the benchmark measures how close plenwick comes.
//
//   floor [--reader] FILE.enex OUTPUT_FOLDER
//
// By default the file is read by libxml2's pull parser, whose tree builder hands over each
// note as it closes; the note is then freed, so memory stays flat. "--reader" uses the
// streaming reader (xmlTextReader) instead, for comparison: in libxml2 2.9 its push parser
// rescans the buffered input for "]]>" every 300 bytes of a CDATA section, so large note
// contents cost it several times more than the pull parser.
//
// Prints the number of notes and attachments, the decoded bytes, how many attachments an
// en-media element of their note names by their MD5 (all of them, for generated files) and
// a digest over all attachments, so that the work cannot be skipped.
#include <fcntl.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlreader.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/base64.h"

namespace {

struct XmlReaderFree {
  void operator()(xmlTextReader* r) const { xmlFreeTextReader(r); }
};
using XmlReaderPtr = std::unique_ptr<xmlTextReader, XmlReaderFree>;

struct Totals {
  uint64_t notes = 0;
  uint64_t attachments = 0;
  uint64_t decoded_bytes = 0;
  uint64_t named_by_content = 0;
  unsigned char digest_xor[16] = {};
};

bool IsElement(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE &&
         std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

const xmlNode* Child(const xmlNode* node, const char* name) {
  for (const xmlNode* c = node->children; c; c = c->next) {
    if (IsElement(c, name)) return c;
  }
  return nullptr;
}

// Appends the element's text without line breaks: the base64 that a page embeds.
void AppendStripped(const xmlNode* element, std::string& out) {
  for (const xmlNode* c = element->children; c; c = c->next) {
    if (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE) continue;
    const char* p = reinterpret_cast<const char*>(c->content);
    const char* const end = p + std::strlen(p);
    while (p < end) {
      const char* line_end = static_cast<const char*>(std::memchr(p, '\n', end - p));
      if (!line_end) line_end = end;
      const char* stop = line_end;
      if (stop > p && stop[-1] == '\r') --stop;
      out.append(p, stop);
      p = line_end + 1;
    }
  }
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

class Floor {
 public:
  explicit Floor(std::string folder) : folder_(std::move(folder)), md5_(EVP_MD_CTX_new()) {}
  ~Floor() { EVP_MD_CTX_free(md5_); }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  bool Note(const xmlNode* note) {
    content_.clear();
    if (const xmlNode* content = Child(note, "content")) AppendStripped(content, content_);
    const std::string path = folder_ + "/note-" + std::to_string(++totals_.notes) + ".b64";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror(path.c_str());
      return false;
    }
    bool ok = true;
    for (const xmlNode* c = note->children; c && ok; c = c->next) {
      if (!IsElement(c, "resource")) continue;
      base64_.clear();
      if (const xmlNode* data = Child(c, "data")) AppendStripped(data, base64_);
      Resource();
      ok = WriteAll(fd, base64_) && WriteAll(fd, "\n");
    }
    if (::close(fd) != 0 || !ok) {
      std::perror(path.c_str());
      return false;
    }
    return true;
  }

  const Totals& totals() const { return totals_; }

 private:
  void Resource() {
    bytes_.clear();
    plenwick::DecodeBase64(base64_, bytes_);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestInit_ex(md5_, EVP_md5(), nullptr);
    EVP_DigestUpdate(md5_, bytes_.data(), bytes_.size());
    EVP_DigestFinal_ex(md5_, digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    char hex[33] = {};
    for (unsigned int i = 0; i < 16; ++i) {
      hex[2 * i] = kHex[digest[i] >> 4];
      hex[2 * i + 1] = kHex[digest[i] & 15];
      totals_.digest_xor[i] ^= digest[i];
    }
    if (content_.find(hex) != std::string::npos) ++totals_.named_by_content;
    ++totals_.attachments;
    totals_.decoded_bytes += bytes_.size();
  }

  std::string folder_;
  EVP_MD_CTX* md5_;
  Totals totals_;
  // Reused between attachments so that large ones cost no new allocation.
  std::string content_, base64_, bytes_;
};

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_HUGE;

bool IsNote(const xmlNode* node) {
  return IsElement(node, "note") && node->parent && node->parent->parent &&
         node->parent->parent->type == XML_DOCUMENT_NODE;
}

struct PullState {
  Floor* floor;
  bool failed = false;
};

// Lets the tree builder close the element, then hands a finished note over and frees it.
void EndElement(void* context, const xmlChar* local_name, const xmlChar* prefix,
                const xmlChar* uri) {
  auto* ctxt = static_cast<xmlParserCtxt*>(context);
  xmlNode* closing = ctxt->node;
  xmlSAX2EndElementNs(context, local_name, prefix, uri);
  if (!closing || !IsNote(closing)) return;
  auto* state = static_cast<PullState*>(ctxt->_private);
  if (!state->floor->Note(closing)) {
    state->failed = true;
    xmlStopParser(ctxt);
  }
  // Frees the blank text before the note too: the builder would otherwise append the next
  // text to it, and that text may live in the parser's dictionary.
  xmlNode* root = closing->parent;
  while (xmlNode* child = root->children) {
    xmlUnlinkNode(child);
    xmlFreeNode(child);
  }
}

struct ParserCtxtFree {
  void operator()(xmlParserCtxt* c) const {
    xmlFreeDoc(c->myDoc);
    xmlFreeParserCtxt(c);
  }
};

bool RunPullParser(const char* path, Floor& floor) {
  std::unique_ptr<xmlParserCtxt, ParserCtxtFree> ctxt(xmlCreateFileParserCtxt(path));
  if (!ctxt) return false;
  xmlCtxtUseOptions(ctxt.get(), kParseOptions);
  PullState state{&floor};
  ctxt->_private = &state;
  ctxt->sax->endElementNs = EndElement;
  xmlParseDocument(ctxt.get());
  return ctxt->wellFormed && !state.failed;
}

bool RunReader(const char* path, Floor& floor) {
  XmlReaderPtr reader(xmlReaderForFile(path, nullptr, kParseOptions));
  if (!reader) return false;
  int status = xmlTextReaderRead(reader.get());
  while (status == 1) {
    if (xmlTextReaderDepth(reader.get()) == 1 &&
        xmlTextReaderNodeType(reader.get()) == XML_READER_TYPE_ELEMENT &&
        std::strcmp(reinterpret_cast<const char*>(xmlTextReaderConstName(reader.get())), "note") ==
            0) {
      const xmlNode* note = xmlTextReaderExpand(reader.get());
      if (!note || !floor.Note(note)) return false;
      // Skips the subtree, which lets the reader free it.
      status = xmlTextReaderNext(reader.get());
    } else {
      status = xmlTextReaderRead(reader.get());
    }
  }
  return status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool use_reader = argc == 4 && std::strcmp(argv[1], "--reader") == 0;
  if (argc != 3 + use_reader) {
    std::fprintf(stderr, "usage: floor [--reader] FILE.enex OUTPUT_FOLDER\n");
    return 2;
  }
  const char* path = argv[1 + use_reader];
  Floor floor(argv[2 + use_reader]);
  if (!(use_reader ? RunReader(path, floor) : RunPullParser(path, floor))) {
    std::fprintf(stderr, "floor: %s could not be read to its end\n", path);
    return 1;
  }
  const Totals& t = floor.totals();
  std::printf("notes=%llu attachments=%llu decoded_bytes=%llu named_by_content=%llu digest_xor=",
              static_cast<unsigned long long>(t.notes),
              static_cast<unsigned long long>(t.attachments),
              static_cast<unsigned long long>(t.decoded_bytes),
              static_cast<unsigned long long>(t.named_by_content));
  for (unsigned char b : t.digest_xor) std::printf("%02x", b);
  std::printf("\n");
  return 0;
}
