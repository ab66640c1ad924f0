// One-shot completions: a value produced once, on any thread, and consumed once, either by
// waiting for it or by a continuation that runs on the thread that completes it.
//
//   auto [sender, receiver] = runtime::make_oneshot<int>();
//   pool.spawn([s = std::move(sender)]() mutable { s.send(42); });
//   std::expected<int, runtime::Abandoned> v = receiver.wait();
//
// A sender destroyed without sending abandons the completion: the receiver gets
// `Abandoned` instead of waiting forever.
#pragma once

#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vellico::runtime {

struct Abandoned {};

namespace detail {

template <class T>
struct OneShotState {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::expected<T, Abandoned>> value;
  std::move_only_function<void(std::expected<T, Abandoned>)> continuation;
  bool consumed = false;

  // Stores the outcome or hands it to the continuation; returns false if one was stored already.
  bool complete(std::expected<T, Abandoned> outcome) {
    std::unique_lock lock(mutex);
    if (value.has_value() || consumed) return false;
    if (continuation) {
      auto run = std::move(continuation);
      consumed = true;
      lock.unlock();
      run(std::move(outcome));
      return true;
    }
    value.emplace(std::move(outcome));
    lock.unlock();
    done.notify_all();
    return true;
  }
};

}  // namespace detail

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      abandon();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotSender() { abandon(); }

  // Completes with `value`. Only the first call of a sender has an effect.
  bool send(T value) {
    if (!state_) return false;
    auto state = std::move(state_);
    return state->complete(std::move(value));
  }

 private:
  void abandon() {
    if (state_) std::exchange(state_, nullptr)->complete(std::unexpected(Abandoned{}));
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;

  // Blocks until the sender sends or is destroyed. Call at most once.
  std::expected<T, Abandoned> wait() {
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [&] { return state_->value.has_value(); });
    state_->consumed = true;
    return std::move(*std::exchange(state_->value, std::nullopt));
  }

  // Runs `fn` with the outcome: at once (on this thread) when it is already there, otherwise
  // on the thread that completes it. Consumes the receiver.
  void then(std::move_only_function<void(std::expected<T, Abandoned>)> fn) && {
    auto state = std::move(state_);
    std::unique_lock lock(state->mutex);
    if (state->value.has_value()) {
      auto outcome = std::move(*std::exchange(state->value, std::nullopt));
      state->consumed = true;
      lock.unlock();
      fn(std::move(outcome));
      return;
    }
    state->continuation = std::move(fn);
  }

 private:
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace vellico::runtime
