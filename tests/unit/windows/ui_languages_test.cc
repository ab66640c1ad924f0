// The preferred-language buffer GetUserPreferredUILanguages fills.
#include "platform/windows/ui_languages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellico::platform::windows {
namespace {

TEST(PromptLanguage, WindowsBufferIsSplitAtNuls) {
  // GetUserPreferredUILanguages ends the list with two NULs.
  const std::u16string buffer(u"zh-CN\0en-US\0\0", 13);
  EXPECT_EQ(split_ui_language_buffer(buffer), (std::vector<std::string>{"zh-CN", "en-US"}));
  EXPECT_EQ(split_ui_language_buffer(std::u16string(u"\0\0en\0", 5)),
            std::vector<std::string>{"en"});
  EXPECT_TRUE(split_ui_language_buffer(u"").empty());
  EXPECT_TRUE(split_ui_language_buffer(std::u16string(2, u'\0')).empty());
  // Non-ASCII names convert to UTF-8; an unpaired surrogate does not stop the list.
  const std::u16string odd(u"\u00e9s\0\xD800x\0", 6);
  EXPECT_EQ(split_ui_language_buffer(odd), (std::vector<std::string>{"\u00e9s", "\uFFFDx"}));
}

}  // namespace
}  // namespace vellico::platform::windows
