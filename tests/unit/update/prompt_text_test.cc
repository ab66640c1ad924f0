// The prompt's language rule and its two text sets.
#include "update/prompt_text.h"

#include <gtest/gtest.h>

#include <map>

namespace vellico::update {
namespace {

// Checks how the prompt picks its language and wording. Locale variables are turned into a list of
// language names, the first name selects English or Chinese, and that choice selects the title,
// buttons and message. Each step is a plain function here, so the tables need no dialog or real
// environment.
TEST(PromptLanguage, FirstPreferredLanguageDecides) {
  const std::pair<std::vector<std::string>, PromptLanguage> cases[] = {
      {{"zh-CN"}, PromptLanguage::kChinese},
      {{"zh-TW"}, PromptLanguage::kChinese},
      {{"ZH-hk"}, PromptLanguage::kChinese},
      {{"zh-Hans-CN", "en-US"}, PromptLanguage::kChinese},
      {{"Zh"}, PromptLanguage::kChinese},
      {{"en-US"}, PromptLanguage::kEnglish},
      {{"ja-JP"}, PromptLanguage::kEnglish},
      {{}, PromptLanguage::kEnglish},
      {{"en-US", "zh-CN"}, PromptLanguage::kEnglish},
      {{"z"}, PromptLanguage::kEnglish},
      {{"z", "zh-CN"}, PromptLanguage::kEnglish},
      {{"yue-Hant-HK"}, PromptLanguage::kEnglish},
  };
  for (const auto& [names, language] : cases) {
    // An empty list has no names[0], so the failure message needs a label of its own.
    EXPECT_EQ(choose_prompt_language(names), language) << (names.empty() ? "(empty)" : names[0]);
  }
}

TEST(PromptLanguage, LinuxLocaleVariables) {
  using Env = std::map<std::string, std::string>;
  // LANGUAGE is split at colons and wins when it names something. Empty or just "::" yields no
  // names, so the later variables decide. LC_ALL and LC_MESSAGES each come before LANG, and
  // encoding suffixes such as ".UTF-8" are kept.
  const std::pair<Env, std::vector<std::string>> cases[] = {
      {{{"LANGUAGE", "zh_CN:en_US"}, {"LANG", "en_US.UTF-8"}}, {"zh_CN", "en_US"}},
      {{{"LANGUAGE", ""}, {"LC_ALL", "zh_TW.UTF-8"}, {"LANG", "en_US.UTF-8"}}, {"zh_TW.UTF-8"}},
      {{{"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, {"en_GB.UTF-8"}},
      {{{"LANG", "zh_CN.UTF-8"}}, {"zh_CN.UTF-8"}},
      {{{"LANGUAGE", "::"}, {"LANG", "C.UTF-8"}}, {"C.UTF-8"}},
      {{}, {}},
  };
  for (const auto& [env, expected] : cases) {
    // An unset variable gives nullopt and one set to nothing gives an empty string, so both
    // situations reach the function.
    auto lookup = [&env](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(preferred_languages_from_locale(lookup), expected);
  }
}

TEST(PromptTexts, VersionIsPutInAsWritten) {
  EXPECT_EQ(prompt_message(PromptLanguage::kEnglish, "0.3.0"),
            "Version 0.3.0 is ready to install. Update now? Vellico will restart when it's done.");
  EXPECT_EQ(prompt_message(PromptLanguage::kChinese, "0.3.0-beta.1"),
            "新版本 0.3.0-beta.1 已经可以安装，现在更新吗？更新完会自动重新打开。");
  const auto& en = prompt_texts(PromptLanguage::kEnglish);
  EXPECT_EQ(en.title, "Vellico update available");
  EXPECT_EQ(en.accept, "Update now");
  EXPECT_EQ(en.decline, "Later");
  const auto& zh = prompt_texts(PromptLanguage::kChinese);
  EXPECT_EQ(zh.title, "Vellico 有新版本");
  EXPECT_EQ(zh.accept, "现在更新");
  EXPECT_EQ(zh.decline, "稍后");
  // Full-width comma, question mark and full stop; ASCII spaces around the version.
  EXPECT_NE(zh.message_template.find("\xEF\xBC\x8C"), std::string_view::npos);
  EXPECT_NE(zh.message_template.find("\xEF\xBC\x9F"), std::string_view::npos);
  EXPECT_TRUE(zh.message_template.ends_with("\xE3\x80\x82"));
  // The template must keep its placeholder, which prompt_message replaces with the version.
  EXPECT_NE(zh.message_template.find(" {} "), std::string_view::npos);
}

}  // namespace
}  // namespace vellico::update
