/*
 * Splits a command line into arguments in one pass from left to right. Blanks separate arguments
 * only outside quotes, and an unclosed quote runs to the end of the text.
 */
#include "platform/Process.h"

namespace platform {

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> args;
    const size_t n = commandLine.size();
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    size_t i = 0;
    while (i < n && isBlank(commandLine[i])) {
        ++i;
    }
    while (i < n) {
        std::string arg;
        bool quoted = false;
        while (i < n) {
            char c = commandLine[i];
            if (c == '\\') {
                // Backslashes are special only before a quote, so the whole run is counted first.
                // Three and a quote give one backslash and a literal quote; two give one
                // backslash, and the quote then opens or closes quoting.
                size_t run = 0;
                while (i + run < n && commandLine[i + run] == '\\') {
                    ++run;
                }
                if (i + run < n && commandLine[i + run] == '"') {
                    arg.append(run / 2, '\\');
                    if (run % 2 == 1) {
                        arg += '"';
                        i += run + 1;
                    } else {
                        i += run; // the quote keeps its meaning
                    }
                } else {
                    arg.append(run, '\\');
                    i += run;
                }
            } else if (c == '"') {
                // Inside quotes a doubled quote adds one literal quote and quoting goes on.
                if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else if (!quoted && isBlank(c)) {
                break;
            } else {
                arg += c;
                ++i;
            }
        }
        // Added even when empty, so a bare pair of quotes yields an empty argument.
        args.push_back(std::move(arg));
        while (i < n && isBlank(commandLine[i])) {
            ++i;
        }
    }
    return args;
}

} // namespace platform
