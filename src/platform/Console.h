#pragma once
// The console a command-line program writes to.

namespace platform {

// Makes the console show the program's UTF-8 output as UTF-8 (Windows sets the
// console's output code page; elsewhere terminals take UTF-8 as it is).
void PrepareConsoleOutput();

// Whether standard output goes to a terminal (a console window), not to a
// file or a pipe: only there may a line be written over.
bool StandardOutputIsTerminal();

} // namespace platform
