/*
 * Two rules for the destination dialog, worked out on plain values with no state between calls.
 * One merges the entered destination with the stored one, starting from what was entered and
 * copying a stored secret in only where its field is empty and its conditions hold. The other
 * builds the delete question from names and task lists.
 */
#include "backup/DestinationEditorLogic.h"

#include "core/StrUtils.h"

namespace destination_editor {

TDestination MergeKeptSecrets(const TDestination& AEntered, const TDestination& AStored) {
    TDestination merged = AEntered;
    if (AEntered.Kind != AStored.Kind) {
        // After a change of kind no stored secret is carried over, and a host key equal to the
        // stored one is dropped too.
        if (AEntered.HostKey == AStored.HostKey) {
            merged.HostKey.clear();
        }
        return merged;
    }
    switch (AEntered.Kind) {
    case TDestinationKind::S3:
        if (merged.Secret.empty() && Trim(AEntered.Endpoint) == Trim(AStored.Endpoint) &&
            AEntered.AccessKey == AStored.AccessKey) {
            merged.Secret = AStored.Secret;
        }
        break;
    case TDestinationKind::Sftp: {
        const bool sameServer = SameTextAscii(Trim(AEntered.Host), Trim(AStored.Host));
        if (merged.Password.empty() && sameServer && AEntered.User == AStored.User) {
            merged.Password = AStored.Password;
        }
        // The passphrase belongs to the key file, so a changed server does not matter. Two empty
        // paths must not count as the same file.
        if (merged.KeyPassphrase.empty() && !AEntered.KeyFile.empty() &&
            AEntered.KeyFile == AStored.KeyFile) {
            merged.KeyPassphrase = AStored.KeyPassphrase;
        }
        // A key pinned for one server says nothing of another; one pinned in
        // the dialog itself (not the stored one) is the entered server's.
        if (AEntered.HostKey == AStored.HostKey && !(sameServer && AEntered.Port == AStored.Port)) {
            // Moving from port 22 to 2222 with the stored key unchanged comes here.
            merged.HostKey.clear();
        }
        break;
    }
    case TDestinationKind::Folder:
        break;
    }
    return merged;
}

namespace {

std::string QuotedList(const std::vector<std::string>& ANames) {
    std::string text;
    for (const std::string& name : ANames) {
        text += (text.empty() ? "\"" : ", \"") + name + "\"";
    }
    return text;
}

} // namespace

std::string DeleteQuestion(const std::vector<TDestinationUse>& ADestinations) {
    std::string text;
    bool used = false;
    if (ADestinations.size() == 1) {
        const TDestinationUse& one = ADestinations.front();
        text = "\"" + one.Name + "\" hedefi silinsin mi?\n\n";
        text += one.Tasks.empty() ? "Bu hedefi kullanan görev yok."
                                  : "Bu hedefi kullanan görevler: " + QuotedList(one.Tasks) + ".";
        used = !one.Tasks.empty();
    } else {
        // An empty list also lands here and gives a count of 0.
        text = std::to_string(ADestinations.size()) + " hedef silinsin mi?\n";
        for (const TDestinationUse& destination : ADestinations) {
            text += "\n\"" + destination.Name + "\": " +
                    (destination.Tasks.empty() ? std::string("kullanan görev yok")
                                               : "kullanan görevler " + QuotedList(destination.Tasks));
            used = used || !destination.Tasks.empty();
        }
    }
    if (used) {
        // Added only when at least one listed destination has a task.
        text += "\n\nBu görevler bundan sonra oraya kopya göndermez.";
    }
    text += "\n\nDaha önce gönderilen yedekler olduğu yerde kalır; silinmez.";
    return text;
}

} // namespace destination_editor
