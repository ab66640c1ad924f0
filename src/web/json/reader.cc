/*
 * Turns JSON text into a nlohmann value by feeding the library's SAX events to a builder instead
 * of using its own DOM parser. Each event finds the slot for its value through the innermost open
 * container and writes there; opening a container also pushes a frame, and its end event pops it.
 * A callback that returns false stops the parse and leaves its reason in the builder, which read()
 * hands to both public entry points as the error.
 */
#include "web/json/reader.h"

#include <fmt/format.h>

#include <utility>

namespace vellico::web::json {
namespace {

// Builds the value from the library's SAX events. The SAX parser keeps its own state in a
// vector, not on the call stack, and this builder keeps the open containers in `stack_`, so the
// reading never recurses; refusing a container past kMaxDepth before it is opened bounds
// everything that later walks the value.
template <class Json>
class Builder final : public nlohmann::json_sax<Json> {
 public:
  using typename nlohmann::json_sax<Json>::number_integer_t;
  using typename nlohmann::json_sax<Json>::number_unsigned_t;
  using typename nlohmann::json_sax<Json>::number_float_t;
  using typename nlohmann::json_sax<Json>::string_t;
  using typename nlohmann::json_sax<Json>::binary_t;
  using Pointer = typename Json::json_pointer;

  Builder(Json& root, std::vector<Pointer>* duplicate_keys)
      : root_(root), duplicate_keys_(duplicate_keys) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& k) override {
    // A key event only arrives inside an open object, so the stack is not empty here. The repeat
    // is recorded before k is moved from, and the later value then overwrites the earlier one in
    // the same slot.
    Frame& frame = stack_.back();
    if (duplicate_keys_ != nullptr && frame.value->contains(k)) {
      duplicate_keys_->push_back(pointer() / k);
    }
    frame.key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = Error{.kind = ErrorKind::kSyntax, .message = e.what()};
    return false;
  }

  [[nodiscard]] Error error() && { return std::move(error_); }

 private:
  struct Frame {
    Json* value;
    string_t key;  // the key whose value comes next, for objects
  };

  bool open(Json container) {
    // The check runs before a slot is made: with 128 containers open, the 129th is refused and its
    // parent stays unchanged.
    if (stack_.size() == kMaxDepth) {
      error_ = Error{.kind = ErrorKind::kTooDeep,
                     .message = fmt::format("JSON nested deeper than {} levels", kMaxDepth)};
      return false;
    }
    Json* slot = slot_for_next();
    *slot = std::move(container);
    // The raw pointer stays valid because only the top container gains elements, and by then no
    // frame points into its children.
    stack_.push_back({slot, {}});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  // Where the next value goes: the root, the current object's key, or a new array element.
  Json* slot_for_next() {
    if (stack_.empty()) return &root_;
    Frame& frame = stack_.back();
    if (frame.value->is_object()) return &(*frame.value)[frame.key];
    frame.value->push_back(Json());
    return &frame.value->back();
  }
  bool put(Json v) {
    *slot_for_next() = std::move(v);
    return true;
  }
  // Path of the innermost open container. Each outer frame gives the step to the next one, so the
  // top frame adds nothing. For the second "b" in {"a":[{"b":1,"b":2}]} this yields /a/0, and
  // key() appends b.
  Pointer pointer() const {
    Pointer p;
    for (std::size_t i = 0; i + 1 < stack_.size(); ++i) {
      const Frame& f = stack_[i];
      // The open child of an array is its last element, since slot_for_next() appended it, so its
      // index is size() - 1.
      p /= f.value->is_object() ? f.key : std::to_string(f.value->size() - 1);
    }
    return p;
  }

  Json& root_;
  std::vector<Pointer>* duplicate_keys_;
  std::vector<Frame> stack_;
  Error error_{.kind = ErrorKind::kSyntax, .message = {}};
};

template <class Json>
std::expected<void, Error> read(std::string_view text, Json& out,
                                std::vector<typename Json::json_pointer>* duplicate_keys) {
  Builder<Json> builder(out, duplicate_keys);
  try {
    if (!Json::sax_parse(text, &builder)) return std::unexpected(std::move(builder).error());
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(Error{.kind = ErrorKind::kSyntax, .message = e.what()});
  }
  return {};
}

}  // namespace

std::expected<nlohmann::json, Error> parse(std::string_view text) {
  nlohmann::json value;
  // With nullptr, repeated keys go unreported and the last value wins.
  if (auto read_result = read(text, value, nullptr); !read_result) {
    return std::unexpected(std::move(read_result.error()));
  }
  return value;
}

std::expected<OrderedDocument, Error> parse_ordered(std::string_view text) {
  OrderedDocument document;
  if (auto read_result = read(text, document.value, &document.duplicate_keys); !read_result) {
    return std::unexpected(std::move(read_result.error()));
  }
  return document;
}

std::string describe_for_error(const nlohmann::json& value) {
  if (value.is_array() || value.is_object()) return value.type_name();
  // The replace handler substitutes U+FFFD for invalid UTF-8, where the default one would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vellico::web::json
