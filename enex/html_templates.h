// The fixed HTML of the rendered ENML elements; placeholders are capitals between "%".
#pragma once

#include <string_view>

namespace plenwick::html_templates {

// The "#navpanes=0" fragment is part of the src value, after the base64 payload; %TAG_OPTIONS%
// marks where further attributes go.
inline constexpr std::string_view kPdfFrame =
    R"(<iframe style="width:100%;height:95vh;" data-hash="%HASH%" data-filename="%FILENAME%" )"
    R"(src="data:%MIME%;base64,%BASE64%#navpanes=0" %TAG_OPTIONS% /></iframe>)";
inline constexpr std::string_view kImage =
    R"(<img style="max-width:100%;" data-hash="%HASH%" data-filename="%FILENAME%" )"
    R"(src="data:%MIME%;base64,%BASE64%" %TAG_OPTIONS% />)";
// %FILENAME% occurs three times, in the download and data-filename attributes and in the visible
// name, so every occurrence must be replaced.
inline constexpr std::string_view kFileLink =
    R"(<div class="stream-file">)"
    R"(<a download="%FILENAME%" class="stream-file-link" data-hash="%HASH%" )"
    R"(data-filename="%FILENAME%" href="data:%MIME%;base64,%BASE64%"/>)"
    R"(<span class="stream-file-name">%FILENAME%</span>)"
    " - "
    R"(<span class="stream-file-size">%FILESIZE_KB%</span>)"
    "</a>"
    "</div>";
// Both boxes are disabled, so the list shows its state but cannot change it; neither template has
// a placeholder.
inline constexpr std::string_view kCheckedBox =
    R"(<input type="checkbox" disabled="disabled" checked />)";
inline constexpr std::string_view kUncheckedBox =
    R"(<input type="checkbox" disabled="disabled" />)";
// The cipher, length and encrypted body are carried in data attributes for the page's enDecrypt
// script, while the visible text stays a fixed mask.
inline constexpr std::string_view kEncryptedText =
    R"(<span class="crypt-text" data-cipher="%CIPHER%" data-length="%LENGTH%" )"
    R"(data-crypt="%CRYPTBODY%" onclick="enDecrypt(this);">&#128274; *****</span>)";

// Every rendered element starts with one of these, the fixed text before the template's
// first "%".
inline constexpr std::string_view kTemplates[] = {kPdfFrame,   kImage,        kFileLink,
                                                  kCheckedBox, kUncheckedBox, kEncryptedText};

}  // namespace plenwick::html_templates
