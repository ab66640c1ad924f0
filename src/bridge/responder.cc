/*
 * Resolver methods turn a command's outcome into one Response alternative and pass it to the
 * shared Responder, whose atomic flag lets only the first through.
 */
#include "bridge/responder.h"

namespace vellico::bridge {

Responder::Responder(Deliver deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

bool Responder::respond(Response response) const {
  // Exactly one caller wins the exchange; only it touches `deliver`.
  if (state_->used.exchange(true, std::memory_order_acq_rel)) return false;
  // Moved to a local so that the callable and its captures die when this call returns, even if
  // other copies live on.
  auto deliver = std::move(state_->deliver);
  if (deliver) deliver(std::move(response));
  return true;
}

bool Responder::answered() const {
  // Can be true while `deliver` is still running, since the flag is set first.
  return state_->used.load(std::memory_order_acquire);
}

void Resolver::resolve(const nlohmann::json& value) const {
  std::string text;
  try {
    text = value.dump();
  } catch (const nlohmann::json::exception& e) {
    responder_.respond(error_message(e.what()));
    return;
  }
  responder_.respond(JsonAnswer{std::move(text)});
}

void Resolver::resolve_json_text(std::string json) const {
  // Nothing checks the text here; the caller must pass valid JSON.
  responder_.respond(JsonAnswer{std::move(json)});
}

void Resolver::resolve_bytes(Bytes bytes) const {
  responder_.respond(BytesAnswer{std::move(bytes)});
}

void Resolver::reject(std::string_view message) const {
  responder_.respond(error_message(message));
}

void Resolver::reject_value(const nlohmann::json& error) const {
  std::string text;
  try {
    text = error.dump();
  } catch (const nlohmann::json::exception& e) {
    // Still a rejection: the serializer's message replaces the error value.
    text = error_message(e.what()).json;
  }
  responder_.respond(ErrorAnswer{std::move(text)});
}

}  // namespace vellico::bridge
