#pragma once
// The sealing key and sealed files from the command line:
//   key init --passphrase-env VAR                 makes the key pair once
//   key export --out FILE --passphrase-env VAR    writes the identity for age
//   decrypt FILE --out FILE [--passphrase-env VAR]
// The passphrase comes from an environment variable only: never from the
// command line, never printed.

#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// AArgs: the words after "key". Returns the exit code.
int KeyCommand(const std::vector<std::string>& AArgs, std::ostream& AOut, std::ostream& AErr);

// AArgs: the words after "decrypt". Returns the exit code.
int DecryptCommand(const std::vector<std::string>& AArgs, std::ostream& AOut, std::ostream& AErr);

} // namespace cli
