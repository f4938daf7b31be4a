// The single-instance guard, seen from this process and from a second one.
#include "platform/Guid.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using testing_support::TestProgramFolder;

namespace {

// A name of its own per run, so parallel test runs never meet.
std::string FreshName() {
    return "Kestrivo_Test_" + platform::NewGuidString().substr(1, 8);
}

uint32_t ProbeFromAnotherProcess(const std::string& name) {
    std::string program = (TestProgramFolder() / "single_instance_probe").string();
    return platform::RunHiddenProcess("\"" + program + "\" " + name);
}

} // namespace

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    const std::string name = FreshName();
    auto first = std::make_unique<platform::TSingleInstance>(name);
    ASSERT_TRUE(first->Acquired());
    {
        platform::TSingleInstance second(name);
        EXPECT_FALSE(second.Acquired());
    }
    EXPECT_EQ(ProbeFromAnotherProcess(name), 3u);
    first.reset();
    EXPECT_EQ(ProbeFromAnotherProcess(name), 0u);
    platform::TSingleInstance again(name);
    EXPECT_TRUE(again.Acquired());
}

TEST(SingleInstance, OtherNamesDoNotMeet) {
    platform::TSingleInstance a(FreshName());
    platform::TSingleInstance b(FreshName());
    EXPECT_TRUE(a.Acquired());
    EXPECT_TRUE(b.Acquired());
}
