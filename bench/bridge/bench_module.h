// The benchmark-only module `bench` and the command-table grants that let the benchmark page
// call it. Linked only into the end-to-end benchmark executable, never into `vellico`.
#pragma once

#include <memory>

#include "access/command_table.h"
#include "bridge/module.h"
#include "bridge/pending_payloads.h"

namespace vellico::bench {

// echo: the payload back (JSON re-serialised, raw bytes moved through). json: an array of about
// `bytes` bytes of JSON text. raw: `bytes` bytes. sink: the byte count of a raw body. stream:
// `bytes` bytes as raw messages of `chunk` bytes on the page channel `channel`, then the end.
// `pending` holds the parked channel payloads of the web views.
[[nodiscard]] std::shared_ptr<bridge::Module> make_bench_module(
    std::shared_ptr<bridge::PendingPayloads> pending);

// Grants every `bench` command to the window "main" for local pages (the frontend origin counts
// as local), in the shape of the shell's own grants.
void grant_bench_commands(access::CommandTable& table);

}  // namespace vellico::bench
