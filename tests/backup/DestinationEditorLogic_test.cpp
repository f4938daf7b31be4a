/*
 * Checks what happens to a stored destination's secrets when its edited form is saved, and the
 * wording of the question asked before destinations are deleted. The merge cases start from a full
 * S3 or SFTP record, blank its secrets with Shown, change a field or two and pass the result to
 * MergeKeptSecrets with an untouched copy of the stored record. An empty secret in the edited
 * record means that nothing was typed; the cases pin when the stored one is filled back in and
 * when it stays empty.
 */
#include "backup/DestinationEditorLogic.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using destination_editor::MergeKeptSecrets;

namespace {

TDestination StoredS3() {
    TDestination d;
    d.ID = "{S3}";
    d.Name = "Bulut";
    d.Kind = TDestinationKind::S3;
    d.Endpoint = "https://s3.example";
    d.Bucket = "kova";
    d.AccessKey = "AKIA1";
    d.Secret = "eski-gizli";
    return d;
}

TDestination StoredSftp() {
    TDestination d;
    d.ID = "{SFTP}";
    d.Name = "Sunucu";
    d.Kind = TDestinationKind::Sftp;
    d.Host = "yedek.example";
    d.Port = 22;
    d.User = "kestrivo";
    d.Password = "eski-parola";
    d.KeyFile = "/home/k/.ssh/id_ed25519";
    d.KeyPassphrase = "eski-anahtar-parolasi";
    d.HostKey = "SHA256:eski";
    d.Path = "/yedek";
    return d;
}

// The dialog's fields as shown for the stored record: every secret empty.
TDestination Shown(const TDestination& AStored) {
    // HostKey is copied as it is, so a case that changes the host still carries the old pin into
    // the merge, and the merge itself has to clear it.
    TDestination d = AStored;
    d.Secret.clear();
    d.Password.clear();
    d.KeyPassphrase.clear();
    return d;
}

} // namespace

TEST(DestinationEditorLogic, EmptySecretsKeepTheStoredOnesForTheSameServer) {
    EXPECT_EQ(MergeKeptSecrets(Shown(StoredS3()), StoredS3()), StoredS3());
    EXPECT_EQ(MergeKeptSecrets(Shown(StoredSftp()), StoredSftp()), StoredSftp());

    // A typed secret replaces the stored one.
    TDestination typed = Shown(StoredSftp());
    // Only one of the two SFTP secrets is typed, which shows that each is merged on its own.
    typed.Password = "yeni";
    EXPECT_EQ(MergeKeptSecrets(typed, StoredSftp()).Password, "yeni");
    EXPECT_EQ(MergeKeptSecrets(typed, StoredSftp()).KeyPassphrase, "eski-anahtar-parolasi");
}

// A stored secret never goes to another server or account than it was given
// for, and a pinned key belongs to its host and port only.
TEST(DestinationEditorLogic, ChangedAddressesDropWhatBelongedToTheOldOne) {
    struct TCase {
        const char* What;
        std::function<void(TDestination&)> Change;
        std::function<void(const TDestination&)> Check;
    };
    const TCase sftp[] = {
        {"host", [](TDestination& d) { d.Host = "baska.example"; },
         [](const TDestination& d) {
             EXPECT_EQ(d.Password, "");
             EXPECT_EQ(d.HostKey, "");
             EXPECT_EQ(d.KeyPassphrase, "eski-anahtar-parolasi"); // the key file's own
         }},
        {"host case", [](TDestination& d) { d.Host = " YEDEK.example "; },
         [](const TDestination& d) {
             // Spaces around the host and its letter case do not make it another server, so both
             // the password and the pin stay.
             EXPECT_EQ(d.Password, "eski-parola");
             EXPECT_EQ(d.HostKey, "SHA256:eski");
         }},
        {"user", [](TDestination& d) { d.User = "root"; },
         [](const TDestination& d) {
             // The password belongs to the account, while the pin belongs to the machine and
             // outlives a change of user.
             EXPECT_EQ(d.Password, "");
             EXPECT_EQ(d.HostKey, "SHA256:eski");
         }},
        {"port", [](TDestination& d) { d.Port = 2222; },
         [](const TDestination& d) {
             // The reverse of the user case: going from port 22 to 2222 drops the pin but keeps
             // the password.
             EXPECT_EQ(d.Password, "eski-parola");
             EXPECT_EQ(d.HostKey, "");
         }},
        {"key file", [](TDestination& d) { d.KeyFile = "/home/k/.ssh/baska"; },
         [](const TDestination& d) { EXPECT_EQ(d.KeyPassphrase, ""); }},
        {"pinned in the dialog",
         [](TDestination& d) {
             // A pin that differs from the stored one was entered for the new host, so it must
             // survive the host change that would clear the old pin.
             d.Host = "baska.example";
             d.HostKey = "SHA256:yeni";
         },
         [](const TDestination& d) { EXPECT_EQ(d.HostKey, "SHA256:yeni"); }},
        {"kind",
         [](TDestination& d) {
             // Host, port and user keep their stored values here, so the change of kind alone has
             // to drop the password and the pin.
             d.Kind = TDestinationKind::Folder;
             d.Path = "/mnt/disk";
         },
         [](const TDestination& d) {
             EXPECT_EQ(d.Password, "");
             EXPECT_EQ(d.HostKey, "");
         }},
    };
    for (const TCase& c : sftp) {
        SCOPED_TRACE(c.What);
        // Built anew for each case, so that one case's change cannot leak into the next.
        TDestination entered = Shown(StoredSftp());
        c.Change(entered);
        c.Check(MergeKeptSecrets(entered, StoredSftp()));
    }
    // Either change alone, endpoint or access key, must be enough to lose the stored secret.
    for (auto change : std::vector<std::function<void(TDestination&)>>{
             [](TDestination& d) { d.Endpoint = "https://evil.example"; },
             [](TDestination& d) { d.AccessKey = "AKIA2"; }}) {
        TDestination entered = Shown(StoredS3());
        change(entered);
        EXPECT_EQ(MergeKeptSecrets(entered, StoredS3()).Secret, "");
    }
    // The bucket is neither server nor account, so changing it keeps the secret.
    TDestination bucket = Shown(StoredS3());
    bucket.Bucket = "baska-kova";
    EXPECT_EQ(MergeKeptSecrets(bucket, StoredS3()).Secret, "eski-gizli");
}

// The sentence about tasks no longer sending copies appears once a listed destination has a task;
// the one about earlier backups staying closes all three texts.
TEST(DestinationEditorLogic, TheDeleteQuestionNamesTheTasksAndWhatStays) {
    using destination_editor::DeleteQuestion;
    EXPECT_EQ(DeleteQuestion({{"Bulut", {"Gece", "Muhasebe"}}}),
              "\"Bulut\" hedefi silinsin mi?\n\nBu hedefi kullanan görevler: \"Gece\", \"Muhasebe\".\n\n"
              "Bu görevler bundan sonra oraya kopya göndermez.\n\n"
              "Daha önce gönderilen yedekler olduğu yerde kalır; silinmez.");
    EXPECT_EQ(DeleteQuestion({{"Disk", {}}}),
              "\"Disk\" hedefi silinsin mi?\n\nBu hedefi kullanan görev yok.\n\n"
              "Daha önce gönderilen yedekler olduğu yerde kalır; silinmez.");
    EXPECT_EQ(
        DeleteQuestion({{"Bulut", {"Gece"}}, {"Disk", {}}}),
        "2 hedef silinsin mi?\n\n\"Bulut\": kullanan görevler \"Gece\"\n\"Disk\": kullanan görev yok\n\n"
        "Bu görevler bundan sonra oraya kopya göndermez.\n\n"
        "Daha önce gönderilen yedekler olduğu yerde kalır; silinmez.");
}
