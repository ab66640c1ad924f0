/*
 * Answers one HTTP request per connection and keeps a copy of it for the test to inspect. The
 * listener calls serve() on a new thread for each connection; it reads the head, then the body,
 * asks the handler for a response, records the request, wakes waiters and only then writes the
 * reply. The mutex guards just the recorded requests, which the connection threads and the test
 * share.
 */
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace vellico::testing {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  // The four-iterator form also compares lengths, so a name never matches a mere prefix of itself.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return {};
}

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {}

HttpServer::~HttpServer() = default;

std::string HttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::optional<HttpRequest> HttpServer::wait_for_path(std::string_view path,
                                                     std::chrono::milliseconds timeout,
                                                     std::size_t nth) {
  std::unique_lock lock(mutex_);
  std::optional<HttpRequest> found;
  arrived_.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& request : requests_) {
      // The count restarts on each wake-up, and `seen` grows only on a matching path. With /a, /b,
      // /a recorded and nth 1, the third request is returned. The condition is tested before
      // sleeping, so a request that is already recorded returns at once.
      if (request.path() == path && seen++ == nth) {
        found = request;
        return true;
      }
    }
    return false;
  });
  return found;
}

void HttpServer::serve(int fd) {
  std::string data;
  char buffer[8192];
  auto read_more = [&] {
    pollfd p{fd, POLLIN, 0};
    while (!listener_.stopping()) {
      // The short timeout lets an idle connection notice stopping() within about 50 ms, which the
      // listener's destructor relies on when it joins this thread.
      const int ready = ::poll(&p, 1, 50);
      if (ready < 0) return false;
      if (ready == 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  };
  std::size_t head_end;
  // One read may end inside the head or run on into the body, so the whole of `data` is searched
  // again after each read.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more()) {
      ::close(fd);
      return;
    }
  }
  HttpRequest request;
  std::string_view head(data.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  const auto sp1 = request_line.find(' ');
  const auto sp2 = request_line.find(' ', sp1 + 1);
  request.method = std::string(request_line.substr(0, sp1));
  request.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  if (sp2 != std::string_view::npos) request.version = std::string(request_line.substr(sp2 + 1));
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line =
        head.substr(start, line_end == std::string_view::npos ? head.npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  const std::string length_text = request.header("Content-Length");
  const std::size_t length = length_text.empty() ? 0 : std::stoul(length_text);
  // The body starts 4 bytes past head_end, after the blank line, and part of it may have arrived
  // with the head. If the peer closes early, the body is what came so far.
  while (data.size() < head_end + 4 + length) {
    if (!read_more()) break;
  }
  request.body = data.substr(head_end + 4, length);

  // Called without the lock and on the connection's thread, so handlers of parallel connections
  // can overlap and must guard any state they share.
  HttpResponse response = handler_(request);
  {
    std::lock_guard lock(mutex_);
    // Recorded before the reply is sent, so a client that has its response can rely on requests()
    // containing the request.
    requests_.push_back(request);
  }
  arrived_.notify_all();

  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  bool has_length = false;
  for (const auto& [key, value] : response.headers) {
    out += key + ": " + value + "\r\n";
    has_length = has_length || iequals(key, "Content-Length");
  }
  const bool chunked = response.stream && !has_length;
  if (chunked) {
    out += "Transfer-Encoding: chunked\r\n";
  } else if (!has_length) {
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  }
  out += "Connection: close\r\n\r\n";
  if (!response.stream) {
    out += response.body;
    send_all(fd, out);
  } else if (send_all(fd, out)) {
    response.stream([&](std::string_view piece) {
      if (!chunked) return send_all(fd, piece);
      if (piece.empty()) return true;  // an empty chunk would end the body
      char size[24];
      // The chunk size goes out in hexadecimal: a piece of 26 bytes is announced as 1a.
      const int n = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      return send_all(fd, std::string_view(size, static_cast<std::size_t>(n))) &&
             send_all(fd, piece) && send_all(fd, "\r\n");
    });
    // The zero-sized chunk marks the end of the body.
    if (chunked) send_all(fd, "0\r\n\r\n");
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace vellico::testing
