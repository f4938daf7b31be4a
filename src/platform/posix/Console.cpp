#include "platform/Console.h"

namespace platform {

void PrepareConsoleOutput() {
    // Terminals here take the bytes as they are: nothing to set.
}

} // namespace platform
