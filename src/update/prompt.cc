#include "update/prompt.h"

#include <memory>

#include "update/client.h"
#include "update/install.h"

namespace vellico::update {

platform::MessageDialogRequest prompt_request(PromptLanguage language, const std::string& version) {
  const PromptTexts& texts = prompt_texts(language);
  return {
      .title = std::string(texts.title),
      .message = prompt_message(language, version),
      .kind = platform::MessageKind::Info,
      .buttons = {.set = platform::MessageButtonSet::OkCancelCustom,
                  .captions = {std::string(texts.accept), std::string(texts.decline)}},
      .owner = std::nullopt,
  };
}

void start_update_prompt(PromptDeps deps) {
  auto updater = deps.service.make_updater();
  if (!updater) return;
  // A build that could not install what it would be offered asks nothing.
  if (!can_install_updates(updater->platform)) return;
  // The callbacks run on the engine's own thread, so none of them may hold the last reference
  // to it: the caller's service keeps the engine alive.
  net::Engine* engine = deps.service.engine.get();
  deps.service.engine.reset();
  auto shared = std::make_shared<PromptDeps>(std::move(deps));
  check_for_update(*engine, std::move(*updater), [shared, engine](CheckResult result) {
    if (!result || !*result) return;
    auto record = std::make_shared<UpdateRecord>(std::move(**result));
    // The dialog waits for the user on the blocking pool, never on the engine's thread.
    (void)shared->spawn_blocking([shared, record, engine] {
      const auto language = choose_prompt_language(shared->preferred_languages());
      if (!shared->show_dialog(prompt_request(language, record->version))) return;
      download_update(*engine, *record, {},
                      [shared, record](DownloadResult bytes) {
                        if (!bytes) return;
                        // Writing and starting the installer leaves the engine's thread free.
                        (void)shared->spawn_blocking(
                            [shared, record, bytes = std::move(*bytes)] {
                              (void)shared->service.install(*record, bytes);
                            });
                      });
    });
  });
}

}  // namespace vellico::update
