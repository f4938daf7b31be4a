#include "platform/Console.h"

#include <windows.h>

namespace platform {

void PrepareConsoleOutput() {
    // Without this the console shows Turkish letters in the OEM code page.
    // Output to a file or pipe is not affected: the bytes stay UTF-8.
    ::SetConsoleOutputCP(CP_UTF8);
}

bool StandardOutputIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

} // namespace platform
