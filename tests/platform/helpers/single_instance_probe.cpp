// Tries to take the single-instance guard kept in the lock file its argument
// names: exit code 0 when it got it, 3 when another process holds it.
#include "platform/SingleInstance.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    platform::TSingleInstance guard(argv[1]);
    return guard.Acquired() ? 0 : 3;
}
