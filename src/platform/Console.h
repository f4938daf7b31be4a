#pragma once
// The console a command-line program writes to.

namespace platform {

// Makes the console show the program's UTF-8 output as UTF-8 (Windows sets the
// console's output code page; elsewhere terminals take UTF-8 as it is).
void PrepareConsoleOutput();

} // namespace platform
