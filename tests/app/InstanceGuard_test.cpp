// The program's guard in the base folder and who holds it.
#include "app/InstanceGuard.h"
#include "core/AppPaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::TTempDir;

TEST(InstanceGuard, LivesUnderConfigAndNamesItsHolder) {
    TTempDir base;
    const TDateTime before = Now();
    // Kept in a variable so that the guard is still held when the second one is asked for below.
    auto guard = TakeInstanceGuard(base.Utf8(), kHolderCommand);
    ASSERT_TRUE(guard->Acquired());
    EXPECT_TRUE(std::filesystem::is_regular_file(base / "Config/Kestrivo.lock"));

    TGuardHolder holder = ReadGuardHolder(base.Utf8());
    EXPECT_EQ(holder.Kind, kHolderCommand);
    // TDateTime counts in days, so 2.0 / 86400 is two seconds. The leeway allows for a stored time
    // that is less exact than Now().
    EXPECT_GE(holder.Since, before - 2.0 / 86400);
    EXPECT_LE(holder.Since, Now() + 1.0 / 86400);

    // A window of the same base folder is turned away.
    EXPECT_FALSE(TakeInstanceGuard(base.Utf8(), kHolderWindow)->Acquired());
    // The refused attempt must not have written itself in as the holder.
    EXPECT_EQ(ReadGuardHolder(base.Utf8()).Kind, kHolderCommand);
}

TEST(InstanceGuard, AnUnreadableHolderIsUnknown) {
    TTempDir base;
    // No lock file exists yet: the answer is an empty kind, not an error.
    EXPECT_EQ(ReadGuardHolder(base.Utf8()).Kind, "");
    std::filesystem::create_directories(base / "Config");
    testing_support::WriteFileBytes(base / "Config/Kestrivo.lock", "window\nnot a time\n");
    TGuardHolder holder = ReadGuardHolder(base.Utf8());
    EXPECT_EQ(holder.Kind, kHolderWindow);
    // The two lines are read independently: a bad time gives 0 and the kind from the first line is
    // still used.
    EXPECT_EQ(holder.Since, 0);
}
