// Native message and file dialogs. The update prompt uses the message dialog; the page has
// no access to either. The backends implement this once dialogs are built.
#pragma once

#include <string>

namespace vellico::platform {

enum class MessageKind { Info, Warning, Error };

struct MessageDialogRequest {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
};

}  // namespace vellico::platform
