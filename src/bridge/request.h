// A bridge request as both transports deliver it to the dispatcher.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/types.h"
#include "web/url/url.h"

namespace vellico::bridge {

// Everything but the body: what the dispatcher needs to decide whether the body is read at
// all (the key compare and the authorization come first).
struct RequestHead {
  std::string command;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  web::url::Url origin;
  Headers headers;
  std::string invoke_key;
};

struct Request {
  RequestHead head;
  Body body;
};

}  // namespace vellico::bridge
