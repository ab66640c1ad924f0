#include "shell/window_events.h"

#include <type_traits>

namespace vellico::shell {
namespace {

nlohmann::json size_json(const platform::PhysicalSize& size) {
  return {{"width", size.width}, {"height", size.height}};
}

}  // namespace

std::optional<std::pair<std::string_view, nlohmann::json>> builtin_event(
    const platform::WindowEvent& event) {
  using Out = std::optional<std::pair<std::string_view, nlohmann::json>>;
  namespace we = platform::window_event;
  namespace name = bridge::builtin_event;
  return std::visit(
      [](const auto& e) -> Out {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, we::Resized>) {
          return std::pair{name::kResize, size_json(e.size)};
        } else if constexpr (std::is_same_v<E, we::Moved>) {
          return std::pair{name::kMove, nlohmann::json{{"x", e.position.x}, {"y", e.position.y}}};
        } else if constexpr (std::is_same_v<E, we::Focused>) {
          return std::pair{e.focused ? name::kFocus : name::kBlur, nlohmann::json(nullptr)};
        } else if constexpr (std::is_same_v<E, we::ScaleFactorChanged>) {
          return std::pair{name::kScaleChange, nlohmann::json{{"scaleFactor", e.scale_factor},
                                                              {"size", size_json(e.size)}}};
        } else if constexpr (std::is_same_v<E, we::ThemeChanged>) {
          return std::pair{name::kThemeChanged,
                           nlohmann::json(e.theme == platform::Theme::kDark ? "dark" : "light")};
        } else {
          return std::nullopt;
        }
      },
      event);
}

platform::WindowEventHandler window_event_handler(WebViewState state, platform::Host& host) {
  return [state = std::move(state), &host](std::string_view label,
                                           const platform::WindowEvent& event) {
    auto& events = *state.events;
    // The names and payloads are the host's own and always valid: emitting cannot fail.
    if (std::holds_alternative<platform::window_event::CloseRequested>(event)) {
      // Checking for a listener and delivering happen under one lock: a listener that goes
      // in between cannot leave the window open with nobody told.
      const auto heard =
          events.emit_to_window(label, bridge::builtin_event::kCloseRequested, nullptr);
      // The page decides: its handler destroys the window unless it prevents that.
      return heard.value_or(0) > 0 ? platform::WindowEventReply::kPreventClose
                                   : platform::WindowEventReply::kProceed;
    }
    if (std::holds_alternative<platform::window_event::Destroyed>(event)) {
      (void)events.emit_to_window(label, bridge::builtin_event::kDestroyed, nullptr);
      // Its page can no longer fetch, close or listen.
      state.pending->discard(label);
      state.resources->discard_webview(label);
      state.resources->discard_window(label);
      events.forget_webview(label);
      return platform::WindowEventReply::kProceed;
    }
    if (std::holds_alternative<platform::window_event::DocumentCommitted>(event)) {
      // The new document's first requests and this signal come in no fixed order, so the
      // document itself says which one it is. Until it answers, records of the document that
      // has gone may still be delivered to: their scripts are tested for their document in
      // the page and do nothing there.
      auto* window = host.window(label);
      if (window == nullptr) return platform::WindowEventReply::kProceed;
      window->webview().evaluate_script_for_string(
          kDocumentIdQuery, [state, label = std::string(label)](std::optional<std::string> id) {
            // A document without the bridge (none has run yet) keeps nothing.
            const std::string current = id.value_or(std::string());
            state.events->keep_document(label, current);
            state.pending->keep_document(label, current);
          });
      return platform::WindowEventReply::kProceed;
    }
    if (auto builtin = builtin_event(event)) {
      (void)events.emit_to_window(label, builtin->first, builtin->second);
    }
    return platform::WindowEventReply::kProceed;
  };
}

void announce_created(bridge::Events& events, std::string_view label) {
  const nlohmann::json payload{{"label", label}};
  (void)events.emit(bridge::builtin_event::kWindowCreated, payload);
  (void)events.emit(bridge::builtin_event::kWebviewCreated, payload);
}

}  // namespace vellico::shell
