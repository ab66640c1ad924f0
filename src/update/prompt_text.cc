/*
 * Holds the English and Chinese prompt texts as constants and puts the version into the chosen
 * template. The language follows the first entry of a preference list, which can be read from
 * locale variables through a lookup function that the caller passes in.
 */
#include "update/prompt_text.h"

#include "update/text.h"

namespace vellico::update {
namespace {

constexpr PromptTexts kEnglish{
    "Vellico update available",
    "Version {} is ready to install. Update now? Vellico will restart when it's done.",
    "Update now",
    "Later",
};

// The placeholder sits between two ASCII spaces; the punctuation is full-width (U+FF0C,
// U+FF1F, U+3002).
constexpr PromptTexts kChinese{
    "Vellico \u6709\u65b0\u7248\u672c",
    "\u65b0\u7248\u672c {} \u5df2\u7ecf\u53ef\u4ee5\u5b89\u88c5\uff0c\u73b0\u5728\u66f4\u65b0\u5417"
    "\uff1f\u66f4\u65b0\u5b8c\u4f1a\u81ea\u52a8\u91cd\u65b0\u6253\u5f00\u3002",
    "\u73b0\u5728\u66f4\u65b0",
    "\u7a0d\u540e",
};

constexpr std::string_view kPlaceholder = "{}";

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

const PromptTexts& prompt_texts(PromptLanguage language) {
  return language == PromptLanguage::kChinese ? kChinese : kEnglish;
}

std::string prompt_message(PromptLanguage language, std::string_view version) {
  const std::string_view tmpl = prompt_texts(language).message_template;
  // Every template must contain the placeholder: without it `at` is npos, and at + 2 wraps round
  // to 1, so the tail would repeat the text from its second character.
  const auto at = tmpl.find(kPlaceholder);
  std::string out(tmpl.substr(0, at));
  out += version;
  out += tmpl.substr(at + kPlaceholder.size());
  return out;
}

PromptLanguage choose_prompt_language(const std::vector<std::string>& preferred) {
  if (preferred.empty()) return PromptLanguage::kEnglish;
  const std::string& name = preferred.front();
  // Only ASCII letters lower-case to "z" or "h", so lower-casing two bytes is enough.
  if (name.size() >= 2 && ascii_lower(name[0]) == 'z' && ascii_lower(name[1]) == 'h') {
    return PromptLanguage::kChinese;
  }
  return PromptLanguage::kEnglish;
}

std::vector<std::string> preferred_languages_from_locale(
    const std::function<std::optional<std::string>(const char*)>& getenv) {
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    // A value made only of separators, such as "::", yields no names, so the search moves on to
    // the next variable. "zh_CN:en" yields two names, in order.
    const auto value = getenv(variable);
    if (!value || value->empty()) continue;
    std::vector<std::string> names;
    for (std::string_view piece : split(*value, ':')) {
      if (!piece.empty()) names.emplace_back(piece);
    }
    if (!names.empty()) return names;
  }
  return {};
}

}  // namespace vellico::update
