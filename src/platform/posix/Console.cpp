#include "platform/Console.h"

#include <unistd.h>

namespace platform {

void PrepareConsoleOutput() {
    // Terminals here take the bytes as they are: nothing to set.
}

bool StandardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

} // namespace platform
