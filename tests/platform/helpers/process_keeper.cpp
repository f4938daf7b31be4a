// Runs the command line given as its one argument through the program's
// runner and waits for it: a stand-in for kestrivo-cli with a tool running,
// for tests that end this process and look at what became of the tool.
#include "platform/Process.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    return static_cast<int>(platform::RunHiddenProcess(argv[1]));
}
