/*
 * Turns a NUL-separated UTF-16 buffer into UTF-8 strings. The splitter cuts the buffer at each NUL
 * and gives the nonempty pieces to the converter, which joins surrogate pairs into code points and
 * writes each one through a shared helper as one to four bytes.
 */
#include "platform/windows/ui_languages.h"

namespace vellico::platform::windows {
namespace {

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // The bounds check precedes the read of text[i + 1], so a high surrogate at the very end falls
    // to the next branch. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      append_utf8(out,
                  0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::vector<std::string> split_ui_language_buffer(std::u16string_view buffer) {
  std::vector<std::string> names;
  while (!buffer.empty()) {
    const auto nul = buffer.find(u'\0');
    const auto piece = buffer.substr(0, nul);
    if (!piece.empty()) names.push_back(utf16_to_utf8(piece));
    // The last piece may lack a NUL. Without this break, npos + 1 would wrap to 0, remove nothing
    // and loop forever.
    if (nul == std::u16string_view::npos) break;
    buffer.remove_prefix(nul + 1);
  }
  return names;
}

}  // namespace vellico::platform::windows
