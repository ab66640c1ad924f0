/*
 * Builds the main window's record by overriding chosen fields; whatever is not assigned here, such
 * as `resizable`, keeps the default from WindowRecord.
 */
#include "shell/window_record.h"

namespace vellico::shell {

WindowRecord main_window_record() {
  WindowRecord record;
  record.label = "main";
  record.url = AppPath{"index.html"};
  record.drag_drop_enabled = false;
  record.center = true;
  record.width = 1440.0;
  record.height = 900.0;
  record.min_width = 1024.0;
  record.min_height = 640.0;
  record.title = "Vellico";
  record.decorations = false;
  return record;
}

}  // namespace vellico::shell
