// kestrivo-cli: scan, list and run backup tasks without the window.
#include "cli/KestrivoCli.h"
#include "platform/Console.h"
#include "platform/Process.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    platform::PrepareConsoleOutput();
    // Ctrl-C or a service manager's SIGTERM ends the running tool, and the run
    // then ends cleanly as cancelled: no cut file, logged and recorded.
    platform::EndToolsOnInterrupt();
    try {
        std::vector<std::string> args = platform::ProgramArguments(argc, argv);
        if (!args.empty()) {
            args.erase(args.begin());
        }
        TKestrivoCli cli(std::cout, std::cerr);
        cli.SetProgressLine(platform::StandardOutputIsTerminal());
        int code = cli.Run(args);
        std::cout.flush();
        return code;
    } catch (const std::exception& e) {
        std::cerr << "Beklenmeyen hata: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Beklenmeyen hata" << std::endl;
    }
    return TKestrivoCli::kExitUsage;
}
