// The single-instance guard, seen from this process and from a second one.
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using testing_support::TestProgramFolder;
using testing_support::TTempDir;

namespace {

uint32_t ProbeFromAnotherProcess(const std::string& lockFile) {
    std::string program = (TestProgramFolder() / "single_instance_probe").string();
    return platform::RunHiddenProcess("\"" + program + "\" \"" + lockFile + "\"");
}

} // namespace

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    TTempDir base;
    // The folder is made on first use, as on a fresh base folder.
    const std::string lockFile = (base / "Config/Kestrivo.lock").string();
    auto first = std::make_unique<platform::TSingleInstance>(lockFile, "window\n12345\n");
    ASSERT_TRUE(first->Acquired());
    EXPECT_EQ(platform::TSingleInstance::HolderText(lockFile), "window\n12345\n");
    {
        platform::TSingleInstance second(lockFile, "command\n1\n");
        EXPECT_FALSE(second.Acquired());
    }
    // A refused copy leaves the holder's text as it was.
    EXPECT_EQ(platform::TSingleInstance::HolderText(lockFile), "window\n12345\n");
    EXPECT_EQ(ProbeFromAnotherProcess(lockFile), 3u);
    first.reset();
    EXPECT_EQ(ProbeFromAnotherProcess(lockFile), 0u);
    platform::TSingleInstance again(lockFile, "command\n2\n");
    EXPECT_TRUE(again.Acquired());
    EXPECT_EQ(platform::TSingleInstance::HolderText(lockFile), "command\n2\n");
}

TEST(SingleInstance, OtherBaseFoldersDoNotMeet) {
    TTempDir one;
    TTempDir two;
    platform::TSingleInstance a((one / "Kestrivo.lock").string());
    platform::TSingleInstance b((two / "Kestrivo.lock").string());
    EXPECT_TRUE(a.Acquired());
    EXPECT_TRUE(b.Acquired());
    EXPECT_EQ(platform::TSingleInstance::HolderText((one / "missing.lock").string()), "");
}
