/*
 * Keeps one thread's id in an atomic for checks from other threads; until it is stored, the check
 * fails everywhere.
 */
#include "platform/gtk/ui_thread_gtk.h"

#include <atomic>
#include <thread>

namespace vellico::platform::gtk {
namespace {

std::atomic<std::thread::id> ui_thread;

}  // namespace

void set_ui_thread() {
  ui_thread.store(std::this_thread::get_id(), std::memory_order_release);
}

bool is_ui_thread() {
  return ui_thread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

}  // namespace vellico::platform::gtk
