// Message-channel records: parse, dispatch and answer by script. Every text is answered with
// at most one script (a callback, a console.error, or a fetch script).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/message_channel.h"
#include "bridge_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellico;
  static bridge::fuzz::Harness harness;
  static const web::url::Url origin = *web::url::parse("https://app.test/");
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto record = bridge::parse_message_record(text, origin);
  if (record) {
    // Whatever parsed is a record for the dispatcher; the keys it was read from are fixed.
    if (record->request.head.origin.href() != "https://app.test/") std::abort();
  }
  harness.page->scripts = 0;
  bridge::handle_message(*harness.dispatcher, harness.pending, text, origin, harness.caller());
  if (harness.page->scripts > 1) std::abort();
  harness.pending->discard("main");
  return 0;
}
