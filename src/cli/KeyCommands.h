#pragma once
// The sealing key and sealed files from the command line:
//   key init --passphrase-env VAR                 makes the key pair once
//   key export --out FILE --passphrase-env VAR    writes the identity for age
//   decrypt FILE --out FILE [--passphrase-env VAR]
// The passphrase comes from an environment variable, or for decrypt from the
// one the window keeps on this device: never from the command line, never
// printed.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// AArgs: the words after "key". Returns the exit code.
int KeyCommand(const std::vector<std::string>& AArgs, std::ostream& AOut, std::ostream& AErr);

// AArgs: the words after "decrypt". ARemembered gives the passphrase kept on
// this device (nullopt when none), asked only when --passphrase-env is not
// given. Returns the exit code.
int DecryptCommand(const std::vector<std::string>& AArgs, std::ostream& AOut, std::ostream& AErr,
                   const std::function<std::optional<std::string>()>& ARemembered = {});

} // namespace cli
