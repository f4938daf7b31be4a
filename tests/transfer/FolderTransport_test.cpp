// Folder destinations on real file systems: a round trip, a target the
// program may not write, one that fills up, and a cancel; none leaves a
// half-written file behind.

#include "transfer/FolderTransport.h"

#include "core/StrUtils.h"
#include "platform/Sha256.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

TDestination FolderAt(const fs::path& APath) {
    TDestination destination;
    destination.Name = "Disk";
    destination.Kind = TDestinationKind::Folder;
    destination.Path = PathToUtf8(APath);
    return destination;
}

// The pattern repeats after 251 bytes, a prime, so it doesn't line up with blocks whose size is a
// power of two: a block lost, doubled or swapped in a copy changes the file's hash. The bytes
// begin 0, 31, 62; at index 9 it is 279 % 251 = 28.
void WriteBytes(const fs::path& APath, size_t ASize) {
    std::ofstream out(APath, std::ios::binary);
    for (size_t i = 0; i < ASize; ++i) {
        out.put(static_cast<char>(i * 31 % 251));
    }
}

// Looks at every depth and takes any file name, so a left-over part shows up whatever it is
// called. Folders don't count: an empty task folder may remain.
std::vector<fs::path> FilesUnder(const fs::path& AFolder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(AFolder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    return files;
}

// A small file system of its own mounted at the folder (Linux, as root), so a
// full or read-only target is real; unmounted at the end.
class TScopedMount {
public:
    // A failed mount is only noted, not thrown, so the test can assert on Mounted before it writes
    // to what would be an ordinary folder.
    TScopedMount(const fs::path& AFolder, const std::string& AOptions) : FFolder(AFolder) {
        fs::create_directories(AFolder);
        FMounted =
            RunShell("mount -t tmpfs -o " + AOptions + " kestrivo-test '" + AFolder.string() + "' 2>&1")
                .ExitCode == 0;
    }
    // Unmounts only what was mounted. In a test this runs before the fixture's FDir goes, so the
    // folder is an ordinary one again when it is removed.
    ~TScopedMount() {
        if (FMounted) {
            RunShell("umount '" + FFolder.string() + "'");
        }
    }
    bool Mounted() const { return FMounted; }

private:
    fs::path FFolder;
    bool FMounted = false;
};

class FolderTransportTest : public ::testing::Test {
protected:
    TTempDir FDir;
};

TEST_F(FolderTransportTest, PutListGetRemoveKeepTheBytes) {
    const fs::path source = FDir.Path() / "stok_20261218.sql.gz";
    // 3,145,745 bytes: the odd 17 at the end make the last block of a copy a partial one.
    WriteBytes(source, 3 * 1024 * 1024 + 17);
    fs::create_directories(FDir.Path() / "Paylaşım");
    TFolderTransport transport(FolderAt(FDir.Path() / "Paylaşım"));
    uint64_t reported = 0;
    TTransferControl control;
    // Keeps just the latest figure, so the check after Put proves that the last report equals the
    // full size. Get reuses this control and overwrites it, hence the check comes first.
    control.Progress = [&](uint64_t ADone) { reported = ADone; };

    const std::string key = DestinationObjectKey("Gece Yedeği", "stok_20261218.sql.gz");
    transport.Put(source, key, control);
    EXPECT_EQ(reported, fs::file_size(source));
    const std::vector<TRemoteObject> listed = transport.List(DestinationTaskPrefix("Gece Yedeği"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Key, key);
    EXPECT_EQ(listed[0].Size, static_cast<int64_t>(fs::file_size(source)));
    // Another task's prefix must not bring up this task's file.
    EXPECT_TRUE(transport.List("Başka/").empty());

    const fs::path back = FDir.Path() / "geri" / "stok.sql.gz";
    fs::create_directories(back.parent_path());
    transport.Get(key, back, control);
    EXPECT_EQ(platform::Sha256OfFile(back), platform::Sha256OfFile(source));

    transport.Remove(key);
    transport.Remove(key); // gone already: no error
    EXPECT_TRUE(transport.List("").empty());
    EXPECT_NO_THROW(transport.Test());
    // Checked after Test, so a probe file it left behind would be found here as well.
    EXPECT_TRUE(FilesUnder(FDir.Path() / "Paylaşım").empty());
}

TEST_F(FolderTransportTest, AFullOrReadOnlyTargetFailsInPlainWordsAndLeavesNothing) {
    // The shell's answer ends in a newline, so it is trimmed before it is compared with "0".
    if (!RealServersHere() || Trim(RunShell("id -u").Output) != "0") {
        GTEST_SKIP() << "mounts need Linux and root";
    }
    const fs::path source = FDir.Path() / "buyuk.dump";
    // 3 MiB can't fit on the 1 MiB file system of the first case, so the disk fills up during the
    // copy.
    WriteBytes(source, 3 * 1024 * 1024);
    struct Case {
        const char* what;
        std::string options;
        std::string message;
        std::string probe; // what the test says: the probe still fits on the full disk
    } cases[] = {
        {"full", "size=1m", "hedefe yazılamadı (disk dolu ya da yazma izni yok)", ""},
        {"read-only", "ro,size=8m", "klasör oluşturulamadı",
         "Hedef klasöre yazılamadı (yazma izni yok ya da disk dolu)"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = FDir.Path() / ("hedef" + std::to_string(++number));
        TScopedMount mount(folder, c.options);
        ASSERT_TRUE(mount.Mounted());
        TFolderTransport transport(FolderAt(folder));
        // The second Put, after <<, runs only if the expectation fails, to show the message
        // actually given.
        EXPECT_NE(
            ErrorText([&] { transport.Put(source, "Görev/buyuk.dump", TTransferControl()); }).find(c.message),
            std::string::npos)
            << ErrorText([&] { transport.Put(source, "Görev/buyuk.dump", TTransferControl()); });
        EXPECT_TRUE(FilesUnder(folder).empty());
        const std::string tested = ErrorText([&] { transport.Test(); });
        // An empty probe demands that Test raised nothing, so the whole text is compared;
        // otherwise only the beginning must match, and further detail may follow.
        EXPECT_EQ(c.probe.empty() ? tested : tested.substr(0, c.probe.size()), c.probe) << tested;
    }
}

TEST_F(FolderTransportTest, ACancelLeavesNoPartAndTheTargetAsItWas) {
    const fs::path source = FDir.Path() / "a.dump";
    WriteBytes(source, 4 * 1024 * 1024);
    fs::create_directories(FDir.Path() / "hedef");
    TFolderTransport transport(FolderAt(FDir.Path() / "hedef"));
    std::atomic<bool> cancel{false};
    TTransferControl control;
    // The flag turns true at the first report of 1 MiB or more, a quarter of the 4 MiB source, so
    // the cancel falls in the middle of the copy, when part of the data has already been handled.
    control.Progress = [&](uint64_t ADone) { cancel = ADone >= 1024 * 1024; };
    control.Cancelled = [&] { return cancel.load(); };
    EXPECT_THROW(transport.Put(source, "Görev/a.dump", control), TTransferCancelled);
    EXPECT_TRUE(FilesUnder(FDir.Path() / "hedef").empty());
}

} // namespace
