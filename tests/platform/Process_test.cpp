// Splitting a command line by the Microsoft C runtime's rules, and running a
// child with its output and error captured, its environment and its exit
// (the output_probe helper).
#include "platform/Process.h"

#include "core/StrUtils.h"
#include "platform/SystemProbe.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string ProbeProgram() {
    return "\"" + (testing_support::TestProgramFolder() / "output_probe").string() + "\"";
}

std::string ProbeCommand(long AOut, long AErr, int ACode) {
    return ProbeProgram() + " " + std::to_string(AOut) + " " + std::to_string(AErr) + " " +
           std::to_string(ACode);
}

} // namespace

TEST(Process, CapturedRunDeliversOutputAndKeepsTheStartOfTheError) {
    struct Case {
        long out, err;
        int code;
        size_t limit;
        size_t keptError;
    } cases[] = {
        {0, 0, 0, 4096, 0},
        {300000, 10, 3, 4096, 10},  // more output than a pipe holds
        {5, 200000, 1, 4096, 4096}, // a talkative error never blocks the child
        {10, 10, 0, 0, 0},          // no limit: standard error to the null device
    };
    for (const Case& c : cases) {
        size_t received = 0;
        bool onlyOutput = true;
        platform::CapturedRun run = platform::RunHiddenProcessCaptured(
            ProbeCommand(c.out, c.err, c.code), {},
            [&](const char* AData, size_t ASize) {
                received += ASize;
                onlyOutput =
                    onlyOutput && std::string(AData, ASize).find_first_not_of('o') == std::string::npos;
            },
            c.limit);
        EXPECT_EQ(run.exitCode, static_cast<uint32_t>(c.code));
        EXPECT_EQ(received, static_cast<size_t>(c.out));
        EXPECT_TRUE(onlyOutput);
        ASSERT_EQ(run.errorText.size(), c.keptError);
        if (c.keptError > 0) {
            EXPECT_EQ(run.errorText[0], 'E');
        }
    }
}

TEST(Process, ASinkThatFailsEndsTheChildAndPassesTheError) {
    EXPECT_THROW(platform::RunHiddenProcessCaptured(
                     ProbeCommand(50000000, 0, 0), {},
                     [](const char*, size_t) { throw std::runtime_error("disk dolu"); }, 4096),
                 std::runtime_error);
}

// A child that goes the limit without a byte is ended and reported; one that
// keeps giving output, or whose watched counter moves, runs past the limit.
TEST(Process, AStallWatchEndsOnlyAChildWithoutProgress) {
    using std::chrono::milliseconds;
    std::atomic<uint64_t> counter{0};
    struct Case {
        const char* what;
        std::string arguments;
        bool counterMoves;
        bool stalls;
    } cases[] = {
        {"hung", " --drip 1 600000", false, true},
        {"slow but living", " --drip 12 250", false, false},
        {"silent, its file growing", " --drip 1 2500", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        counter = 0;
        std::atomic<bool> done{false};
        std::thread mover([&] {
            while (c.counterMoves && !done) {
                ++counter;
                std::this_thread::sleep_for(milliseconds(100));
            }
        });
        platform::StallWatch watch{milliseconds(1500), [&] { return counter.load(); }};
        std::string out;
        std::string error;
        try {
            platform::CapturedRun run = platform::RunHiddenProcessWatched(
                ProbeProgram() + c.arguments, {},
                [&](const char* AData, size_t ASize) { out.append(AData, ASize); }, 4096, watch);
            EXPECT_EQ(run.exitCode, 0u);
        } catch (const platform::ProcessStalled& e) {
            error = e.what();
        }
        done = true;
        mover.join();
        if (c.stalls) {
            EXPECT_EQ(error, "Komut 1 saniyedir ilerlemiyor; durduruldu");
        } else {
            EXPECT_EQ(error, "");
            EXPECT_FALSE(out.empty());
        }
    }
}

// Cancel ends a running tool at once and every tool started before the next
// run's reset; pause holds a tool without it counting as stalled; both are
// asked from another thread, as the window asks them.
TEST(Process, CancelAndPauseReachTheRunningTool) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    platform::ResetToolControl();
    {
        SCOPED_TRACE("cancel");
        std::thread canceller([] {
            std::this_thread::sleep_for(milliseconds(300));
            platform::CancelTools();
        });
        const auto start = Clock::now();
        const platform::CapturedRun run = platform::RunHiddenProcessCaptured(
            ProbeProgram() + " --drip 1 600000", {}, [](const char*, size_t) {}, 0);
        canceller.join();
        EXPECT_NE(run.exitCode, 0u);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
        EXPECT_TRUE(platform::ToolsCancelled());
        // Started after the cancel: ended as it starts.
        EXPECT_NE(platform::RunHiddenProcess(ProbeProgram() + " --drip 1 600000"), 0u);
        {
            // Cleaning up after the cancelled run (a scratch database dropped) still runs its tool.
            platform::ToolCleanupScope cleanup;
            EXPECT_FALSE(platform::ToolsCancelled());
            EXPECT_EQ(platform::RunHiddenProcess(ProbeCommand(10, 0, 0)), 0u);
        }
        EXPECT_TRUE(platform::ToolsCancelled());
        platform::ResetToolControl();
        EXPECT_FALSE(platform::ToolsCancelled());
        EXPECT_EQ(platform::RunHiddenProcess(ProbeCommand(10, 0, 0)), 0u);
    }
    {
        SCOPED_TRACE("pause");
        // One byte every 20 ms, 100 times, under a stall limit shorter than the pause.
        std::atomic<size_t> received{0};
        std::atomic<size_t> duringPause{0};
        std::thread pauser([&] {
            std::this_thread::sleep_for(milliseconds(400));
            platform::PauseTools(true);
            std::this_thread::sleep_for(milliseconds(300)); // what was under way arrives
            const size_t before = received;
            std::this_thread::sleep_for(milliseconds(1700));
            duringPause = received - before;
            platform::PauseTools(false);
        });
        platform::StallWatch watch{milliseconds(1000), {}};
        const platform::CapturedRun run = platform::RunHiddenProcessWatched(
            ProbeProgram() + " --drip 100 20", {}, [&](const char*, size_t ASize) { received += ASize; },
            4096, watch);
        pauser.join();
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(received.load(), 100u);
        EXPECT_EQ(duringPause.load(), 0u);
        EXPECT_FALSE(platform::ToolsPaused());
    }
}

// What a child reads is counted for the progress; a cleanup's tool runs
// after a cancel, and a cancel meanwhile does not end it.
TEST(Process, TheReadCountFollowsTheChildAndACleanupOutlivesACancel) {
    platform::ResetToolControl();
    testing_support::TTempDir dir;
    const fs::path file = dir.Path() / "yedek.dump";
    const std::string bytes(4 * 1024 * 1024, 'y');
    testing_support::WriteFileBytes(file, bytes);
    uint64_t read = 0;
    size_t reports = 0;
    platform::StallWatch watch;
    watch.reads = [&](uint64_t ABytes) {
        read = std::max(read, ABytes);
        ++reports;
    };
    const platform::CapturedRun run = platform::RunHiddenProcessWatched(
        ProbeProgram() + " --read \"" + file.string() + "\"", {}, {}, 4096, watch);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_GT(reports, 0u);
    if (testing_support::RealServersHere()) { // the system's own count (Linux); wine's process counters are
                                              // not checked here
        EXPECT_GE(read, bytes.size());
        EXPECT_LT(read, 2 * bytes.size());
    }

    platform::CancelTools();
    EXPECT_NE(platform::RunHiddenProcess(ProbeProgram() + " --drip 1 600000"), 0u); // ended as it starts
    {
        platform::ToolCleanupScope cleanup;
        EXPECT_TRUE(platform::ToolCleanupScope::Active());
        EXPECT_EQ(platform::RunHiddenProcess(ProbeCommand(10, 0, 0)), 0u);
        std::thread canceller([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            platform::CancelTools();
        });
        EXPECT_EQ(platform::RunHiddenProcess(ProbeProgram() + " --drip 20 20"), 0u);
        canceller.join();
    }
    EXPECT_FALSE(platform::ToolCleanupScope::Active());
    EXPECT_NE(platform::RunHiddenProcess(ProbeProgram() + " --drip 1 600000"), 0u);
    platform::ResetToolControl();
}

// A tool ahead of the speed limit is held back: 20 MB at 10 MB a second
// cannot take less than about two seconds.
TEST(Process, ARateLimitHoldsTheToolBack) {
    platform::ResetToolControl();
    platform::StallWatch watch;
    watch.bytesPerSecond = 10u * 1024 * 1024;
    size_t received = 0;
    const auto start = std::chrono::steady_clock::now();
    const platform::CapturedRun run = platform::RunHiddenProcessWatched(
        ProbeCommand(20L * 1024 * 1024, 0, 0), {}, [&](const char*, size_t ASize) { received += ASize; },
        4096, watch);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(received, 20u * 1024 * 1024);
    EXPECT_GE(took, std::chrono::milliseconds(1800));
}

// In background mode a tool runs at nice 10 and the lowest best-effort disk
// priority.
TEST(Process, BackgroundModeLowersTheToolsPriority) {
    if (platform::HostServiceFamily() == platform::ServiceFamily::Windows) {
        GTEST_SKIP() << "nice and ionice";
    }
    for (const bool low : {true, false}) {
        SCOPED_TRACE(low);
        platform::SetLowToolPriority(low);
        std::string out;
        const platform::CapturedRun run = platform::RunHiddenProcessCaptured(
            "/bin/sh -c \"cut -d ' ' -f 19 /proc/self/stat; ionice\"", {},
            [&](const char* AData, size_t ASize) { out.append(AData, ASize); }, 4096);
        EXPECT_EQ(run.exitCode, 0u) << run.errorText;
        const std::vector<std::string> lines = SplitString(Trim(out), "\n");
        ASSERT_EQ(lines.size(), 2u) << out;
        EXPECT_EQ(Trim(lines[0]), low ? "10" : "0");
        if (low) {
            EXPECT_EQ(Trim(lines[1]), "best-effort: prio 7");
        }
    }
    platform::SetLowToolPriority(false);
}

// A tool never outlives the program that started it: kill -9 of the program
// ends the tool too.
TEST(Process, AToolDiesWithItsProgram) {
    if (platform::HostServiceFamily() == platform::ServiceFamily::Windows) {
        GTEST_SKIP() << "POSIX signals; the job object is met by the stall test under wine";
    }
    testing_support::TTempDir dir;
    const std::string pids = (dir / "pids").string();
    const std::string keeper = (testing_support::TestProgramFolder() / "process_keeper").string();
    // The tool writes the keeper's pid and its own, then sleeps.
    std::thread program([&] {
        platform::RunHiddenProcess("\"" + keeper + "\" \"/bin/sh -c \\\"echo $PPID $$ > " + pids +
                                   "; exec sleep 600\\\"\"");
    });
    std::string text;
    for (int i = 0; i < 400 && Trim(text).find(' ') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        text = fs::exists(pids) ? testing_support::ReadFileBytes(pids) : "";
    }
    std::vector<std::string> both = SplitString(Trim(text), " ");
    if (both.size() == 2) {
        testing_support::RunShell("kill -9 " + both[0]);
    }
    program.join();
    ASSERT_EQ(both.size(), 2u) << text;
    const std::string tool = "/proc/" + both[1];
    for (int i = 0; i < 400 && fs::exists(tool); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_FALSE(fs::exists(tool)) << "the tool outlived its program";
}

// The program's own value of a variable reaches the child even where this
// process already holds another (a stale PGPASSWORD of the caller, say).
TEST(Process, TheChildSeesTheProgramsValueOverAnInheritedOne) {
    const std::string name = "KESTRIVO_PROBE_VALUE";
    struct Case {
        const char* what;
        std::optional<std::string> inherited;
        platform::EnvironmentAdditions additions;
        std::string seen;
    } cases[] = {
        {"replaced", "eski", {{name, "yeni"}}, "yeni"},
        {"added", std::nullopt, {{name, "yeni"}}, "yeni"},
        {"inherited", "eski", {}, "eski"},
        {"inherited beside another addition", "eski", {{"KESTRIVO_OTHER", "x"}}, "eski"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TScopedEnv inherited(name, c.inherited);
        std::string out;
        platform::CapturedRun run = platform::RunHiddenProcessCaptured(
            ProbeProgram() + " --env " + name, c.additions,
            [&](const char* AData, size_t ASize) { out.append(AData, ASize); }, 0);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(out, c.seen);
    }
}

// A child ended by a signal has not succeeded: it gives 128 + the signal's number.
TEST(Process, AChildKilledByASignalIsNoSuccess) {
    if (platform::HostServiceFamily() == platform::ServiceFamily::Windows) {
        GTEST_SKIP() << "POSIX signals";
    }
    EXPECT_EQ(platform::RunHiddenProcess("/bin/sh -c \"kill -KILL $$\""), 128u + 9u);
    // The same under the stall watch every backup tool runs under.
    platform::StallWatch watch{std::chrono::milliseconds(60000), [] { return uint64_t{0}; }};
    const platform::CapturedRun watched = platform::RunHiddenProcessWatched(
        "/bin/sh -c \"echo teil; kill -KILL $$\"", {}, [](const char*, size_t) {}, 4096, watch);
    EXPECT_EQ(watched.exitCode, 128u + 9u);
}

TEST(Process, SplitsByTheCRuntimeRules) {
    using Args = std::vector<std::string>;
    struct Case {
        std::string line;
        Args args;
    } cases[] = {
        {"", {}},
        {" \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  lead   trail  ", {"lead", "trail"}},
        {"\"with blank\" x", {"with blank", "x"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"\"\" \"\"", {"", ""}},
        {"C:\\dir\\x.exe \\\\server\\share\\", {"C:\\dir\\x.exe", "\\\\server\\share\\"}},
        {"a\\\\\\\"b", {"a\\\"b"}},             // 3 backslashes + quote: 1 backslash, literal quote
        {"\"a\\\\\" b", {"a\\", "b"}},          // 2 backslashes + quote: 1 backslash, quote closes
        {"\"say \\\"hi\\\"\"", {"say \"hi\""}}, // escaped quotes inside quotes
        {"\"a\"\"b c\" d", {"a\"b c", "d"}},    // two quotes inside quotes give one and stay quoted
        {"\"open to the end", {"open to the end"}},
        {"Günlük \"Yedek Şubat\"", {"Günlük", "Yedek Şubat"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << c.line;
    }
}
