// A listening socket on 127.0.0.1 and a free port that serves each accepted connection on a
// thread of its own: the common part of the loopback servers the tests start.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace vellico::testing {

// 127.0.0.1:`port`.
[[nodiscard]] sockaddr_in loopback_address(std::uint16_t port);

// Writes all of `data`; false once the peer has gone.
bool send_all(int fd, std::string_view data);

class LoopbackListener {
 public:
  // `serve` gets each accepted connection and closes it when done; it should return soon
  // after stopping() turns true.
  explicit LoopbackListener(std::function<void(int fd)> serve);
  // Stops accepting and joins every connection thread.
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] bool stopping() const { return stopping_; }

 private:
  void accept_loop();

  std::function<void(int fd)> serve_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace vellico::testing
