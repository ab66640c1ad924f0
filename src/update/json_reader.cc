/*
 * Parses JSON through nlohmann's SAX events and assembles the value by hand, so that a repeated
 * key is noticed before its old value is replaced. Builder keeps a stack of the open containers;
 * scalars and new containers alike ask slot_for_next where they belong, and key() sets the member
 * that the next value fills. parse_json owns the result, which Builder fills through a reference,
 * and turns a failed parse into its message.
 */
#include "update/json_reader.h"

namespace vellico::update {
namespace {

using Json = nlohmann::ordered_json;

// Builds the document from SAX events; nlohmann's own DOM parser overwrites repeated keys
// without a word, which would hide a duplicate field.
class Builder final : public nlohmann::json_sax<Json> {
 public:
  explicit Builder(ParsedJson& out) : out_(out) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override {
    // The slot is taken before the push, while the parent is still on top. The stored pointer
    // stays valid because the parent gains no member or element until this container is popped.
    Json* slot = slot_for_next();
    *slot = Json::object();
    stack_.push_back({slot, {}});
    return true;
  }
  bool key(string_t& k) override {
    Frame& frame = stack_.back();
    // Must run before `k` is moved from. {"a":1,"a":2} records "/a" once, and a third "a" would
    // record it again.
    if (frame.value->contains(k)) out_.duplicate_keys.push_back(pointer() / k);
    frame.key = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    Json* slot = slot_for_next();
    *slot = Json::array();
    stack_.push_back({slot, {}});
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // Returning false makes sax_parse return false too, so the message is kept here for parse_json
    // to fetch.
    error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Json* value;
    std::string key;  // the key whose value comes next, for objects
  };

  // Where the next value goes: the root, the current object's key, or a new array element.
  Json* slot_for_next() {
    if (stack_.empty()) return &out_.value;
    Frame& frame = stack_.back();
    // operator[] adds a missing member but finds a repeated one, so the last value wins in the
    // key's first position.
    if (frame.value->is_object()) return &(*frame.value)[frame.key];
    frame.value->push_back(Json());
    return &frame.value->back();
  }
  bool put(Json v) {
    *slot_for_next() = std::move(v);
    return true;
  }
  Json::json_pointer pointer() const {
    Json::json_pointer p;
    // The top frame is left out, because each outer frame contributes the step into the next one.
    // An array's open element is its last, hence size() - 1: in [0,{"a":1,"a":2}] the array has
    // size 2, which gives "/1", and key() makes it "/1/a".
    for (std::size_t i = 0; i + 1 < stack_.size(); ++i) {
      const Frame& f = stack_[i];
      p /= f.value->is_object() ? f.key : std::to_string(f.value->size() - 1);
    }
    return p;
  }

  ParsedJson& out_;
  std::vector<Frame> stack_;
  std::string error_;
};

}  // namespace

std::expected<ParsedJson, std::string> parse_json(std::string_view text) {
  ParsedJson out;
  Builder builder(out);
  try {
    if (!Json::sax_parse(text, &builder)) return std::unexpected(builder.error());
  } catch (const Json::exception& e) {
    return std::unexpected(e.what());
  }
  return out;
}

}  // namespace vellico::update
