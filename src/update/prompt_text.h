// The update prompt's two text sets and the rule that picks one from the user's first
// preferred UI language.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/ui_languages.h"

namespace vellico::update {

enum class PromptLanguage : std::uint8_t { kEnglish, kChinese };

struct PromptTexts {
  std::string_view title;
  std::string_view message_template;  // one "{}" for the new version
  std::string_view accept;
  std::string_view decline;
};

[[nodiscard]] const PromptTexts& prompt_texts(PromptLanguage language);

// The message with the update's version text put in as it is.
[[nodiscard]] std::string prompt_message(PromptLanguage language, std::string_view version);

// Chinese when the first name, lower-cased, begins with "zh"; English otherwise, and for an
// empty list. Only the first preference counts.
[[nodiscard]] PromptLanguage choose_prompt_language(const std::vector<std::string>& preferred);

// The Windows list comes from the Windows layer.
using platform::windows::split_ui_language_buffer;

// The Linux counterpart: the first of LANGUAGE, LC_ALL, LC_MESSAGES, LANG that is set and not
// empty; LANGUAGE is a colon-separated list. `getenv` looks a variable up.
[[nodiscard]] std::vector<std::string> preferred_languages_from_locale(
    const std::function<std::optional<std::string>(const char*)>& getenv);

}  // namespace vellico::update
