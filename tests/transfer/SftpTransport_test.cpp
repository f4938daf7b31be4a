// The SFTP transport against a real OpenSSH sshd (started once for this
// program on 127.0.0.1): sign-in by password and by a key with a passphrase,
// the host key's pinning, refusals, a full disk and a cancelled upload, and
// what each leaves on the server.

#include "transfer/SftpTransport.h"

#include "core/StrUtils.h"
#include "platform/Sha256.h"
#include "support/SshTestServer.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Drives the SFTP transport against a shared sshd on the same machine, so results can be checked
// straight on the server's disk and in its log rather than through the transport. Tests take a
// folder from the server, build a destination that pins its current host key, make the calls and
// compare the files left behind. Server, log and host key are shared, and one test replaces the
// key, so destinations must be built inside the test that uses them. Refusal tests also search the
// errors for secrets or the log for the user's name.
enum class TAuth { Password, KeyWithPassphrase };

// Reads the fingerprint at the moment of the call, so a destination built before a key change
// keeps the old pin. With a key file, Password is left unset and the sign-in has to succeed by the
// key.
TDestination SftpDestination(const fs::path& AFolder, TAuth AAuth = TAuth::Password) {
    TSshServer& server = SharedSsh();
    TDestination destination;
    destination.Name = "Şube sunucusu";
    destination.Kind = TDestinationKind::Sftp;
    destination.Host = "127.0.0.1";
    destination.Port = server.Port();
    destination.User = server.User();
    if (AAuth == TAuth::Password) {
        destination.Password = server.Password();
    } else {
        destination.KeyFile = PathToUtf8(server.ProtectedKeyFile());
        destination.KeyPassphrase = server.KeyPassphrase();
    }
    destination.HostKey = server.HostKeyFingerprint();
    destination.Path = PathToUtf8(AFolder);
    return destination;
}

std::string RandomBytes(size_t ASize) {
    // Seeded afresh on each run; the tests compare the copy with the original file, so the bytes
    // need not repeat.
    std::mt19937_64 random{std::random_device{}()};
    std::string bytes(ASize, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

std::string Sha256Of(const fs::path& AFile) {
    return platform::Sha256Hex(platform::Sha256OfFile(AFile));
}

// Every file below the folder, as "relative/path"; empty when it is not there.
std::vector<std::string> FilesBelow(const fs::path& AFolder) {
    std::vector<std::string> files;
    // With an error_code a missing folder sets the error instead of throwing, and the loop ends
    // before its first round.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(AFolder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Folders are left out, so directories Put has made do not count as leftovers. The walk
        // has no fixed order; the tests compare lists of at most one name.
        if (it->is_regular_file()) {
            files.push_back(PathToUtf8(it->path().lexically_relative(AFolder)));
        }
    }
    return files;
}

// The lines sshd logged while AWork ran.
std::string LoggedDuring(const std::function<void()>& AWork) {
    // Remembers the log's length and returns what was added after it. This needs a log that only
    // grows: substr throws if it has become shorter than before.
    const size_t before = SharedSsh().Log().size();
    AWork();
    return SharedSsh().Log().substr(before);
}

class SftpTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!RealServersHere()) {
            GTEST_SKIP() << "no sshd in this build";
        }
    }
    TTempDir FLocal;
};

// Takes the skip from the SFTP fixture and the sign-in method from gtest's parameter interface, so
// the same body runs once per method.
class SftpRoundTripTest : public SftpTransportTest, public ::testing::WithParamInterface<TAuth> {};

TEST_P(SftpRoundTripTest, PutListGetRemoveKeepTheBytesAndLeaveNothingHalf) {
    // A folder per sign-in method, so files from one run cannot upset the exact listings of the
    // other.
    const fs::path remote = SharedSsh().NewRemoteFolder(GetParam() == TAuth::Password ? "parola" : "anahtar");
    // A folder that does not exist yet below the user's: Put makes it.
    TSftpTransport transport(SftpDestination(remote / "Yedekler 2024", GetParam()));
    // Task and file name become one key joined by a slash, as "Diğer" and "a.sql" give
    // "Diğer/a.sql" below. Colon, quotes, spaces and Turkish letters test that the name survives
    // the trip.
    const std::string key = DestinationObjectKey("Görev: Şube İzmir", "yedek çay ocağı'\"ğüş.dump");
    const fs::path original = FLocal / "original.dump";
    // 5243003 bytes: large enough for many writes, and the odd 123 make the last one short.
    WriteFileBytes(original, RandomBytes(5 * 1024 * 1024 + 123));
    const auto size = fs::file_size(original);

    uint64_t lastProgress = 0;
    TTransferControl control;
    // Stores the latest report, not the highest, so the check after Put also demands that the
    // final report is the full size.
    control.Progress = [&](uint64_t ADone) { lastProgress = ADone; };
    transport.Put(original, key, control);
    EXPECT_EQ(lastProgress, size);
    const fs::path onServer = remote / "Yedekler 2024" / PathFromUtf8(key);
    // The full list is compared, so a part file left beside the finished one would fail here.
    EXPECT_EQ(FilesBelow(remote), std::vector<std::string>{"Yedekler 2024/" + key});
    EXPECT_EQ(Sha256Of(onServer), Sha256Of(original));
    // The mask drops the file type bits; what remains must be exactly 0600.
    EXPECT_EQ(fs::status(onServer).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << "a backup on the server is its owner's alone";

    // Another task's file is not listed under this task's prefix.
    const fs::path other = FLocal / "other.sql";
    WriteFileBytes(other, "başka görev\n");
    transport.Put(other, DestinationObjectKey("Diğer", "a.sql"), TTransferControl{});
    const std::vector<TRemoteObject> listed = transport.List(DestinationTaskPrefix("Görev: Şube İzmir"));
    // Must stop the test on failure, since the next lines read listed[0].
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Key, key);
    EXPECT_EQ(listed[0].Size, static_cast<int64_t>(size));
    EXPECT_EQ(transport.List("").size(), 2u);
    // A task that has stored nothing yet has no folder on the server; that gives an empty list,
    // not an error.
    EXPECT_TRUE(transport.List("Henüz yok/").empty());

    // The folder "geri" does not exist yet, so Get has to create it.
    const fs::path back = FLocal / "geri" / "geri alınan.dump";
    transport.Get(key, back, TTransferControl{});
    EXPECT_EQ(Sha256Of(back), Sha256Of(original));
    EXPECT_EQ(FilesBelow(FLocal / "geri"), std::vector<std::string>{"geri alınan.dump"});

    // Put again under the same name replaces the file.
    WriteFileBytes(original, "yeni içerik\n");
    // The new content is far shorter than the old 5 MiB, so writing over the file without cutting
    // it would leave an old tail.
    transport.Put(original, key, TTransferControl{});
    EXPECT_EQ(ReadFileBytes(onServer), "yeni içerik\n");

    transport.Remove(key);
    EXPECT_FALSE(fs::exists(onServer));
    EXPECT_NO_THROW(transport.Remove(key)) << "a file that is not there is no error";
    EXPECT_TRUE(transport.List(DestinationTaskPrefix("Görev: Şube İzmir")).empty());

    // A missing file: the error names it, and no local part is left.
    const std::string missing = ErrorText([&] { transport.Get(key, back, TTransferControl{}); });
    EXPECT_NE(missing.find("bulunamadı"), std::string::npos) << missing;
    // The file from the earlier Get is still there, so exactly one name is expected; a part file
    // would be a second.
    EXPECT_EQ(FilesBelow(FLocal / "geri"), std::vector<std::string>{"geri alınan.dump"});

    EXPECT_NO_THROW(transport.Test());
    // Test's trial file is gone again, and the other task's file outlived the Remove above.
    EXPECT_EQ(FilesBelow(remote), std::vector<std::string>{"Yedekler 2024/Diğer/a.sql"});
}

INSTANTIATE_TEST_SUITE_P(SignIn, SftpRoundTripTest,
                         ::testing::Values(TAuth::Password, TAuth::KeyWithPassphrase), [](const auto& AInfo) {
                             return AInfo.param == TAuth::Password ? std::string("Password")
                                                                   : std::string("KeyWithPassphrase");
                         });

TEST_F(SftpTransportTest, FirstContactReportsTheKeyAsSshKeygenPrintsItAndSendsNothing) {
    const fs::path remote = SharedSsh().NewRemoteFolder("ilk temas");
    TDestination destination = SftpDestination(remote);
    // An empty fingerprint means no key is pinned yet, so the transport has to stop and report the
    // key it met.
    destination.HostKey.clear();
    TSftpTransport transport(destination);
    const fs::path file = FLocal / "a.dump";
    WriteFileBytes(file, "veri");
    const std::vector<std::pair<const char*, std::function<void()>>> calls{
        {"Put", [&] { transport.Put(file, "görev/a.dump", TTransferControl{}); }},
        {"Get", [&] { transport.Get("görev/a.dump", FLocal / "b.dump", TTransferControl{}); }},
        {"List", [&] { transport.List("görev/"); }},
        {"Remove", [&] { transport.Remove("görev/a.dump"); }},
        {"Test", [&] { transport.Test(); }},
    };
    // All five operations are tried, since any of them may be the first to contact a server.
    for (const auto& [name, call] : calls) {
        const std::string logged = LoggedDuring([&] {
            try {
                call();
                ADD_FAILURE() << name << " went through without a pinned key";
            } catch (const THostKeyUnknown& e) {
                EXPECT_EQ(e.Fingerprint(), SharedSsh().HostKeyFingerprint()) << name;
            }
        });
        // The connection ended before any sign-in: sshd never heard the user's name.
        EXPECT_EQ(logged.find(SharedSsh().User()), std::string::npos) << name << ":\n" << logged;
    }
    EXPECT_TRUE(FilesBelow(remote).empty());
    // The refused Get must not even have begun its local part file.
    EXPECT_FALSE(fs::exists(FLocal / "b.dump.part"));
}

TEST_F(SftpTransportTest, AKeyOtherThanThePinnedOneIsRefusedBeforeSigningIn) {
    const fs::path remote = SharedSsh().NewRemoteFolder("değişen anahtar");
    // Taken before the key is replaced, so it holds the old fingerprint. The server keeps the new
    // key after this test.
    const TDestination before = SftpDestination(remote);
    SharedSsh().ReplaceHostKey();
    TDestination destination = SftpDestination(remote);
    const std::string current = destination.HostKey;
    // If the fingerprint had not changed, the rest would prove nothing, so the test stops here.
    ASSERT_NE(current, before.HostKey);
    // Puts the old pin into the new destination, as a user would have it who approved the key
    // earlier.
    destination.HostKey = before.HostKey;
    TSftpTransport transport(destination);
    const fs::path file = FLocal / "a.dump";
    WriteFileBytes(file, "veri");
    std::string error;
    const std::string logged = LoggedDuring([&] {
        try {
            transport.Put(file, "görev/a.dump", TTransferControl{});
        } catch (const THostKeyUnknown&) {
            ADD_FAILURE() << "a changed key is not a new one";
        } catch (const TTransferError& e) {
            error = e.what();
        }
    });
    EXPECT_EQ(error,
              "SFTP sunucusunun anahtarı değişmiş! Beklenen: " + before.HostKey +
                  ", sunucunun gönderdiği: " + current +
                  ". Sunucu değiştirilmiş ya da araya biri girmiş olabilir; anahtarı ancak değişikliği "
                  "doğruladıktan sonra yeniden onaylayın.");
    EXPECT_EQ(logged.find(SharedSsh().User()), std::string::npos) << logged;
    EXPECT_TRUE(FilesBelow(remote).empty());
}

TEST_F(SftpTransportTest, RefusalsSayWhatFailedAndNeverTheSecret) {
    const fs::path remote = SharedSsh().NewRemoteFolder("reddedilen");
    struct TCase {
        const char* Name;
        std::function<void(TDestination&)> Change;
        const char* Expected;
    };
    // A wrong password and an unknown user expect the same text, so the message does not tell
    // which of the two was wrong.
    const std::vector<TCase> cases{
        {"wrong password", [](TDestination& d) { d.Password = "Yanlış parola 123"; },
         "SFTP oturumu açılamadı: kullanıcı adı ya da parola/anahtar kabul edilmedi"},
        {"unknown user", [](TDestination& d) { d.User = "kimse-yok"; },
         "SFTP oturumu açılamadı: kullanıcı adı ya da parola/anahtar kabul edilmedi"},
        {"wrong passphrase",
         [](TDestination& d) {
             // The right password is still set in this destination, so the refusal also shows that
             // the transport does not fall back on it when the key fails.
             d.KeyFile = PathToUtf8(SharedSsh().ProtectedKeyFile());
             d.KeyPassphrase = "Yanlış geçit sözü";
         },
         "SFTP oturumu açılamadı: kullanıcı adı ya da parola/anahtar kabul edilmedi"},
        {"missing key file", [](TDestination& d) { d.KeyFile = "/yok/anahtar"; },
         "SFTP anahtar dosyası okunamadı: /yok/anahtar"},
        {"nothing listening", [](TDestination& d) { d.Port = FreeLocalPort(); },
         "SFTP sunucusuna bağlanılamadı: "},
        {"host with a path in it", [](TDestination& d) { d.Host = "127.0.0.1/x@y"; },
         "SFTP sunucusunun adresi geçersiz"},
    };
    const fs::path file = FLocal / "a.dump";
    WriteFileBytes(file, "veri");
    for (const TCase& test : cases) {
        TDestination destination = SftpDestination(remote);
        test.Change(destination);
        TSftpTransport transport(destination);
        for (const std::string& error :
             {ErrorText([&] { transport.Put(file, "görev/a.dump", TTransferControl{}); }),
              ErrorText([&] { transport.Test(); })}) {
            // rfind from position 0 can match only at the start, so this is a prefix check; a
            // detail such as the connection error may follow.
            EXPECT_EQ(error.rfind(test.Expected, 0), 0u) << test.Name << ": " << error;
            for (const std::string& secret : {destination.Password, destination.KeyPassphrase,
                                              SharedSsh().Password(), SharedSsh().KeyPassphrase()}) {
                // Without a key sign-in the passphrase is empty, and find matches an empty string
                // in any text, which would count as a leak.
                if (!secret.empty()) {
                    EXPECT_EQ(error.find(secret), std::string::npos) << test.Name << ": " << error;
                }
            }
        }
    }
    EXPECT_TRUE(FilesBelow(remote).empty());
}

TEST_F(SftpTransportTest, AFolderTheUserMayNotWriteIsSaidByTheTest) {
    // Owned by root: the SFTP user may read it but not write in it.
    const fs::path remote = SharedSsh().DataDir() / "salt okunur";
    // Made directly and not with NewRemoteFolder, which would prepare it for the SFTP user and let
    // the write succeed.
    fs::create_directories(remote);
    TSftpTransport transport(SftpDestination(remote));
    const std::string error = ErrorText([&] { transport.Test(); });
    EXPECT_EQ(error.rfind("SFTP denemesi: deneme dosyası yazılamadı", 0), 0u) << error;
    EXPECT_NE(error.find("izin yok"), std::string::npos) << error;
    EXPECT_TRUE(FilesBelow(remote).empty());
}

TEST_F(SftpTransportTest, AFullRemoteDiskGivesACleanErrorAndLeavesNothing) {
    const fs::path remote = SharedSsh().DataDir() / "dolu disk";
    // Mounted before the folder is prepared for the user; the other way round the mount would
    // cover the prepared folder with a root the user may not own.
    TScopedTmpfs small(remote, "size=2m");
    if (!small.Mounted()) {
        GTEST_SKIP() << small.Reason();
    }
    SharedSsh().NewRemoteFolder("dolu disk"); // the mounted file system's root, for the user
    TSftpTransport transport(SftpDestination(remote));
    const fs::path file = FLocal / "büyük.dump";
    // 4 MiB cannot fit in the 2 MiB file system, so the disk fills while the upload is under way.
    WriteFileBytes(file, RandomBytes(4 * 1024 * 1024));
    const std::string error = ErrorText([&] { transport.Put(file, "görev/büyük.dump", TTransferControl{}); });
    EXPECT_NE(error.find("SFTP sunucusunda yer kalmadı"), std::string::npos) << error;
    // The part file has to go even though its last write failed; otherwise the disk would stay
    // full for later uploads.
    EXPECT_EQ(FilesBelow(remote), std::vector<std::string>{});
    // The room is back: a small file goes through.
    WriteFileBytes(file, "küçük");
    EXPECT_NO_THROW(transport.Put(file, "görev/küçük.dump", TTransferControl{}));
}

TEST_F(SftpTransportTest, ACancelledUploadLeavesNoPart) {
    const fs::path remote = SharedSsh().NewRemoteFolder("iptal");
    TSftpTransport transport(SftpDestination(remote));
    const fs::path file = FLocal / "büyük.dump";
    WriteFileBytes(file, RandomBytes(32 * 1024 * 1024));
    bool cancel = false;
    TTransferControl control;
    // At 8 MiB per second 32 MiB take about four seconds, so the upload is still running when the
    // cancel comes after 2 MiB.
    control.BytesPerSecond = 8 * 1024 * 1024;
    // Once set, the flag stays set, whatever later reports say.
    control.Progress = [&](uint64_t ADone) { cancel = cancel || ADone > 2 * 1024 * 1024; };
    control.Cancelled = [&] { return cancel; };
    EXPECT_THROW(transport.Put(file, "görev/büyük.dump", control), TTransferCancelled);
    // Shows that the upload passed 2 MiB and was stopped by this flag, not before any data was
    // sent.
    EXPECT_TRUE(cancel);
    EXPECT_EQ(FilesBelow(remote), std::vector<std::string>{});
}

TEST_F(SftpTransportTest, KeysLeavingTheFolderAreRefused) {
    const fs::path remote = SharedSsh().NewRemoteFolder("dışarı");
    TSftpTransport transport(SftpDestination(remote));
    // Covers a climb at the start, one from inside a task folder, an absolute path and an empty
    // segment. Remove is used because it needs no local file.
    for (const std::string key : {"../dışarı.dump", "görev/../../x", "/kök", "görev//a"}) {
        const std::string error = ErrorText([&] { transport.Remove(key); });
        EXPECT_EQ(error, "SFTP hedefi için geçersiz dosya adı: \"" + key + "\"") << key;
    }
}

TEST_F(SftpTransportTest, LocationNamesUserHostPortFolderAndKey) {
    TDestination destination;
    destination.Kind = TDestinationKind::Sftp;
    destination.Host = "yedek.example.com";
    destination.Port = 2222;
    destination.User = "kestrivo";
    destination.Password = "gizli parola";
    destination.Path = "/srv/yedekler/";
    // Nothing connects here, so the host need not exist. The exact match also shows that the
    // password stays out and that the path's closing slash is not doubled.
    EXPECT_EQ(TSftpTransport(destination).Location("görev/a.dump"),
              "sftp://kestrivo@yedek.example.com:2222/srv/yedekler/görev/a.dump");
}

} // namespace
