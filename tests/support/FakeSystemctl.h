#pragma once
// A stand-in systemctl (a shell script in a temporary folder) that answers
// `systemctl show` at once and counts how often it was started. It knows one
// unit, redis-server.service (loaded, active); every other unit is not found.

#include "support/TestSupport.h"

#include <string>

namespace testing_support {

class TFakeSystemctl {
public:
    TFakeSystemctl();
    std::string Script() const; // the program to run in systemctl's place
    size_t Starts() const;      // how often it has been started so far

private:
    TTempDir FDir;
};

} // namespace testing_support
