#pragma once
// The destination dialog's rules that need no window: which stored secrets an
// edit keeps when their fields are left empty, and which stored pinned key
// still belongs to the server entered.

#include "core/Destination.h"

#include <string>
#include <vector>

namespace destination_editor {

// What an empty secret field says while editing a stored destination.
inline constexpr const char* KeptSecretPlaceholder = "(değiştirmek için yazın)";

// The destination as saved from the dialog: AEntered with the stored
// secrets of AStored where the fields were left empty. A secret is kept only
// for what it was given for: the S3 secret for the same endpoint and access
// key, the SFTP password for the same host and user, the key's passphrase
// for the same key file; a stored secret never follows a changed address to
// another server. The stored pinned server key stays only for the same host
// and port; a key pinned while the dialog was open (AEntered's differs) stays.
TDestination MergeKeptSecrets(const TDestination& AEntered, const TDestination& AStored);

// A destination about to be deleted and the tasks that copy to it.
struct TDestinationUse {
    std::string Name;
    std::vector<std::string> Tasks;
};
// The question before deleting: which destinations, which tasks stop copying
// there, and that the copies already made stay where they are.
std::string DeleteQuestion(const std::vector<TDestinationUse>& ADestinations);

} // namespace destination_editor
