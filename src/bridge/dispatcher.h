// The single entry point of both transports: invoke key, authorization, the permission gate,
// and routing to the owning module or the application's own commands.
//
// It works in two steps so that a transport reads a request's body only once the request has
// passed the key compare and the authorization (a refused request never has its body read):
//
//   auto admitted = dispatcher.admit(std::move(head), caller, responder);  // key, ACL, gate
//   if (admitted && admitted->reads_body()) body = read_and_parse_body();
//   if (admitted) dispatcher.dispatch(std::move(*admitted), std::move(body));
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/access.h"
#include "bridge/diagnostics.h"
#include "bridge/module.h"
#include "bridge/request.h"
#include "bridge/responder.h"

namespace vellico::bridge {

// The registered modules in registration order, behind their own lock.
class ModuleList {
 public:
  void add(std::shared_ptr<Module> module);
  // Offers `invocation` to the first module named `name`; the lock is held only to find it.
  enum class Outcome { kHandled, kUnknownCommand, kNoModule };
  Outcome offer(std::string_view name, Invocation& invocation);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Module>> modules_;
};

// Compares two keys in time that depends only on their lengths, never on where they differ.
[[nodiscard]] bool invoke_keys_equal(std::string_view expected, std::string_view received);

// A real key is 20 bytes; more of a longer received text would only lengthen the line.
inline constexpr std::size_t kShownKeyBytes = 64;

// The mismatch line. The launch's key is a secret and is never written; the received key is,
// escaped (escape_for_log) and cut to its first kShownKeyBytes bytes.
[[nodiscard]] std::string invoke_key_mismatch_line(std::string_view received);

class Dispatcher {
 public:
  struct Options {
    std::string invoke_key;
    std::shared_ptr<Authority> authority;
    std::shared_ptr<ModuleList> modules;
    AppCommandHandler app_commands = no_app_commands();
    // Receives the invoke-key mismatch lines, at most RateLimitedSink's rate.
    DiagnosticSink diagnostics = stderr_sink();
    SteadyClock clock = &std::chrono::steady_clock::now;
  };

  // A request that passed the key compare and the gate, waiting for its body.
  class Admitted {
   public:
    // False for the channel fetch command, which takes no payload: its body is never read.
    [[nodiscard]] bool reads_body() const { return reads_body_; }
    [[nodiscard]] const RequestHead& head() const { return head_; }

   private:
    friend class Dispatcher;
    Admitted(RequestHead head, Caller caller, AccessDecision decision, Responder responder,
             bool reads_body)
        : head_(std::move(head)),
          caller_(std::move(caller)),
          decision_(std::move(decision)),
          responder_(std::move(responder)),
          reads_body_(reads_body) {}

    RequestHead head_;
    Caller caller_;
    AccessDecision decision_;
    Responder responder_;
    bool reads_body_;
  };

  explicit Dispatcher(Options options);

  // Compares the key (a mismatch writes the diagnostic line and drops the request: nothing is
  // answered), authorizes, and applies the gate (a refusal is answered through `responder`).
  // Returns the request when it goes on to its handler.
  [[nodiscard]] std::optional<Admitted> admit(RequestHead head, Caller caller, Responder responder);

  // Hands an admitted request with its body to the module or the application's commands.
  void dispatch(Admitted admitted, Body body);

  // admit() and dispatch() for a request whose body is at hand (the message channel).
  void dispatch(Request request, Caller caller, Responder responder);

  [[nodiscard]] ModuleList& modules() { return *options_.modules; }

 private:
  Options options_;
  // Any frame can send wrong-key requests as fast as it likes.
  std::unique_ptr<RateLimitedSink> key_mismatch_log_;
};

}  // namespace vellico::bridge
