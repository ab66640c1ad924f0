// The shell's entry point. It reads no options and no configuration file: everything it
// needs is compiled in.
#include "shell/startup.h"

int main() {
  vellico::shell::run_compiled();
}
