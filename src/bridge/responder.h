// The one-shot answer of one request, and the resolver through which a command answers.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/types.h"

namespace vellico::bridge {

// Turns a bridge response into the transport's answer. Copies share one state: whichever copy
// is called first, on whatever thread, delivers; every later call does nothing. When the last
// copy goes without a call nothing is answered (the dispatcher relies on that to drop a
// request with a wrong key).
class Responder {
 public:
  using Deliver = std::move_only_function<void(Response)>;

  explicit Responder(Deliver deliver);

  // Delivers `response` unless this responder has answered already; true when it delivered.
  bool respond(Response response) const;

  [[nodiscard]] bool answered() const;

 private:
  struct State {
    std::atomic<bool> used{false};
    Deliver deliver;
  };
  std::shared_ptr<State> state_;
};

// How a command answers: with a JSON value, JSON text it already serialized (sent as it is,
// never parsed again), raw bytes (moved through to the transport), or an error value.
class Resolver {
 public:
  explicit Resolver(Responder responder) : responder_(std::move(responder)) {}

  // Serializes `value`; a value that cannot be serialized (a string that is not UTF-8) rejects
  // with the serializer's message instead.
  void resolve(const nlohmann::json& value) const;
  void resolve_json_text(std::string json) const;
  void resolve_bytes(Bytes bytes) const;
  void reject(std::string_view message) const;
  void reject_value(const nlohmann::json& error) const;

  [[nodiscard]] bool answered() const { return responder_.answered(); }

 private:
  Responder responder_;
};

}  // namespace vellico::bridge
