// The event module's and channels' argument rules on any JSON value the page can send: event
// names (which end up between single quotes in a script), event targets and channel ids.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "bridge/channel.h"
#include "bridge/events.h"
#include "web/json/reader.h"

namespace {

// Nothing that could end or escape a single-quoted script string, or a line.
bool safe_in_quotes(std::string_view name) {
  if (name.find_first_of("'\"\\\n\r`") != std::string_view::npos) return false;
  // U+2028 and U+2029 end a line in older script engines.
  return name.find("\xe2\x80\xa8") == std::string_view::npos &&
         name.find("\xe2\x80\xa9") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellico::bridge;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Raw bytes as a name: the rule must hold on text that is not even UTF-8.
  if (is_valid_event_name(text) && !safe_in_quotes(text)) std::abort();

  // Event arguments reach the bridge only through the bounded reading of a request.
  auto parsed = vellico::web::json::parse(text);
  if (!parsed) return 0;
  const nlohmann::json& value = *parsed;

  if (auto name = parse_event_name(value); name && !safe_in_quotes(*name)) std::abort();

  if (auto target = parse_event_target(value)) {
    // A parsed target round-trips through its JSON form and matches itself.
    if (parse_event_target(event_target_json(*target)) != *target) std::abort();
    if (!target_matches(*target, *target)) std::abort();
  }

  if (auto id = parse_channel_id(value)) {
    if (parse_channel_id(nlohmann::json(channel_text(*id))) != *id) std::abort();
  }
  return 0;
}
