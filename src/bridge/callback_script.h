// Scripts that hand a result to a page callback: the callback script of the message-channel
// transport and the one-shot channel that delivers large results by a second request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/types.h"

namespace vellico::bridge {

// Object and array results longer than this are embedded through JSON.parse: the page's
// script engine parses a string argument much faster than an object literal of that size.
inline constexpr std::size_t kJsonParseThreshold = 10'240;
// A script string of this many bytes or more cannot be built by the engine (2^30 - 2), so such
// a result is embedded as a literal after all.
inline constexpr std::size_t kMaxScriptStringBytes = (std::size_t{1} << 30) - 2;

// One-shot channel limits: JSON shorter than this is evaluated inline, longer is parked and
// fetched, which returns the bytes in an HTTP body without script encoding.
inline constexpr std::size_t kDirectJsonLimit = 8'192;
// Raw bytes shorter than this are evaluated inline as a byte array.
inline constexpr std::size_t kDirectRawLimit = 1'024;

// The script expression for JSON text `json`: JSON.parse('...') for long objects and arrays,
// the text itself otherwise, or when the JSON.parse call would reach `max_script_string` bytes.
[[nodiscard]] std::string callback_data_expression(
    std::string_view json, std::size_t max_script_string = kMaxScriptStringBytes);

// window.__BRIDGE_INTERNALS__.runCallback(<id>, <expression>)
[[nodiscard]] std::string callback_script(std::uint32_t callback, std::string_view expression);

// One callback answer: the callback id and the script expression of its data.
struct CallbackAnswer {
  std::uint32_t callback = 0;
  std::string_view data;
};

// The answers `answers`, in order, for the document `document_id` only, as one call:
// window.__BRIDGE_INTERNALS__.runCallbacksInDocument([<id as a JSON string>, <callback>,
// <data>, <callback>, <data>, ...]). The page function drops them in any other document and
// runs each callback in its own try block, as a joined script does.
// OPTIMIZATION: a script that is one call with one JSON argument is run by the page's engine
// without compiling it, which an `if` around callback scripts would need for every evaluation.
[[nodiscard]] std::string document_callbacks_script(std::string_view document_id,
                                                    std::span<const CallbackAnswer> answers);

// `bytes` as a JSON array of numbers ("[1,2,3]").
[[nodiscard]] std::string bytes_as_json_array(std::span<const std::uint8_t> bytes);

// The script that fetches the parked payload `data_id` with the channel fetch command and
// passes the response to `callback`: as it is, or with `index` as the channel message
// { message: response, index }.
[[nodiscard]] std::string fetch_parked_script(std::uint32_t callback, std::uint32_t data_id,
                                              std::optional<std::uint64_t> index = {});

}  // namespace vellico::bridge
