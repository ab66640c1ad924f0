// Handing URLs and files to the desktop: the default browser or mail program, the file
// manager. The backends implement this once the opener module is built.
#pragma once

namespace vellico::platform {

class Opener {
 public:
  virtual ~Opener() = default;
};

}  // namespace vellico::platform
