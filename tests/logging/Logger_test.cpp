/*
 * Checks a file logger by the bytes it leaves on disk, the entries its listeners hear and the
 * entries it parses back. Constructing a logger writes an opening entry and destroying it writes a
 * closing one, so byte comparisons and counts here allow for both. Listeners are registered by
 * address, so each one is declared before the logger or unregistered before it goes away. Tests
 * that compare whole lines hold the clock at a fixed time. The tests with several threads or
 * processes force rotation with a small size limit, then pass the folder to one shared checker.
 */
#include "logging/Logger.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/AtomicFile.h"
#include "platform/SystemInfo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TScopedClock;
using testing_support::TTempDir;

TEST(Logger, FreshStartWritesTheOpeningEntry) {
    TTempDir tmp;
    // Declared before the logger, so that the closing entry written on destruction still gets the
    // fixed time.
    TScopedClock clock(EncodeDateTime(2024, 3, 5, 14, 7, 9));
    std::string file = PathToUtf8(tmp / "Logs/Kestrivo.log");
    {
        // The constructor makes the missing Logs folder and writes its entry at once; the read
        // below happens while the logger is still open.
        TLogger logger(file, llInfo);
        EXPECT_EQ(ReadFileBytes(PathFromUtf8(file)),
                  "[2024-03-05 14:07:09] BİLGİ - Sistem: Loglama sistemi başlatıldı\r\n");
        logger.Warning("Test", "mesaj", "ayrıntı");
    }
    EXPECT_EQ(ReadFileBytes(PathFromUtf8(file)),
              "[2024-03-05 14:07:09] BİLGİ - Sistem: Loglama sistemi başlatıldı\r\n"
              "[2024-03-05 14:07:09] UYARI - Test: mesaj\r\n"
              "  Detay: ayrıntı\r\n"
              "[2024-03-05 14:07:09] BİLGİ - Sistem: Loglama sistemi kapatılıyor\r\n");
    // Folder and file name tasks, hosts and users: private, as the stores' files are.
    platform::WriteFileAtomically(tmp / "private.log", "x", true);
    platform::CreatePrivateFolders(tmp / "private");
    // Compared with a file and a folder made by the platform calls rather than with fixed mode
    // bits, so the check follows whatever those calls set on the running system.
    EXPECT_EQ(fs::status(PathFromUtf8(file)).permissions(), fs::status(tmp / "private.log").permissions());
    EXPECT_EQ(fs::status(tmp / "Logs").permissions(), fs::status(tmp / "private").permissions());
}

// The file holds four lines: the opening entry, the error, its detail line and the last entry. The
// read-back counts lines, not entries, so asking for three returns the error, an empty element for
// the detail line and the last entry.
TEST(Logger, RecentLogsParseHeadsAndLeaveDetailLinesEmpty) {
    TTempDir tmp;
    TScopedClock clock(EncodeDateTime(2024, 3, 5, 14, 7, 9));
    TLogger logger(PathToUtf8(tmp / "Kestrivo.log"), llInfo);
    logger.Error("Yedekleme Engine", "Dosya Kaydediliyor: C:\\x", "detay");
    logger.Info("Sistem", "son");
    auto entries = logger.GetRecentLogs(3);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Level, llError);
    EXPECT_EQ(entries[0].Category, "Yedekleme Engine");
    // The message ends at the next colon and space, so the path after it is not read back.
    EXPECT_EQ(entries[0].Message, "Dosya Kaydediliyor");
    EXPECT_EQ(entries[0].Timestamp, EncodeDateTime(2024, 3, 5, 14, 7, 9));
    // A line without a head still takes a place in the result, with every checked field at its
    // default.
    EXPECT_EQ(entries[1].Timestamp, 0);
    EXPECT_EQ(entries[1].Message, "");
    EXPECT_EQ(entries[2].Message, "son");
    EXPECT_EQ(logger.GetRecentLogs(100).size(), 4u);
    // A negative count gives an empty list, not an error.
    EXPECT_TRUE(logger.GetRecentLogs(-1).empty());
}

namespace {

// The same moment as the text in kHead; change both together.
const TDateTime kStamp = EncodeDateTime(2024, 3, 5, 14, 7, 9);
const std::string kHead = "[2024-03-05 14:07:09] ";

// The bytes of one entry without details. They match only while the clock stands at kStamp.
std::string LineOf(const std::string& levelWord, const std::string& category, const std::string& message) {
    return kHead + levelWord + " - " + category + ": " + message + "\r\n";
}

// The overload with an error code returns false when the file cannot be examined, where the other
// would throw.
bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// A listener object; its entries and the order of calls across recorders.
struct TRecorder {
    // May be shared by several recorders to show the order between them; null when a test needs
    // only the entries.
    std::vector<std::string>* Order = nullptr;
    std::string Name;
    std::vector<TLogEntry> Entries;
    void OnLog(const TLogEntry& entry) {
        Entries.push_back(entry);
        if (Order) {
            Order->push_back(Name);
        }
    }
    // Does the same as OnLog, but as another member function it gives a callback with the same
    // target and a different identity.
    void OnLogAgain(const TLogEntry& entry) { OnLog(entry); }
};

// Throws on every entry it hears, the closing one included, so a test has to unregister it before
// the logger is destroyed.
struct TThrower {
    void OnLog(const TLogEntry&) { throw EKestrivoError("dinleyici hatası"); }
};

// Logs one entry of its own the first time it hears of one.
struct TLoggingListener {
    TLogger* Logger = nullptr;
    bool Done = false;
    void OnLog(const TLogEntry&) {
        if (!Done) {
            // Set before logging, because the call below comes back into this method; set
            // afterwards, the recursion would not end.
            Done = true;
            Logger->Info("Dinleyici", "iç kayıt");
        }
    }
};

// A logger on a fresh folder at a fixed time, with a recorder that outlives it.
// Entries made by writers numbered 0.. (category "<letter><number>", message
// the entry's number, details on every seventh) into Kestrivo.log with up to
// 1000 rotated files in the folder: each writer's entries are there exactly
// once and in order, every detail line right after its entry.
void ExpectEveryEntryOnceInOrder(const fs::path& folder, int writers, int entries) {
    std::vector<fs::path> files; // oldest first: .N.log down to .1.log, then the live file
    // Rotation moves files to higher numbers, so counting down visits them from oldest to newest.
    // Missing numbers are skipped.
    for (int n = 1000; n >= 1; --n) {
        fs::path p = folder / ("Kestrivo." + std::to_string(n) + ".log");
        if (Exists(p)) {
            files.push_back(p);
        }
    }
    // Requires at least eleven rotated files, before the live one is added; with fewer the run
    // would hardly have tested rotation. A caller's size limit must be small enough for its amount
    // of text.
    ASSERT_GT(files.size(), 10u);
    files.push_back(folder / "Kestrivo.log");
    // For each writer, the number its next entry must carry.
    std::vector<int> next(static_cast<size_t>(writers), 0);
    // Carries over from a head line to the line after it, which must be that entry's detail line.
    bool detailDue = false;
    std::string expectedDetail;
    for (const fs::path& p : files) {
        std::string text = ReadFileBytes(p);
        // A file that does not end in a line break would hold a torn entry.
        ASSERT_TRUE(text.empty() || EndsWith(text, "\r\n")) << PathToUtf8(p);
        // The final line break is cut off so that the split gives no empty line after the last
        // entry. For an empty text the length wraps to a huge value, which substr limits to what
        // is there.
        for (const std::string& line : SplitString(text.substr(0, text.size() - 2), "\r\n")) {
            if (detailDue) {
                ASSERT_EQ(line, "  Detay: " + expectedDetail);
                detailDue = false;
                continue;
            }
            TLogEntry entry;
            ASSERT_TRUE(TLogger::ParseLogLine(line, entry)) << line;
            if (entry.Category == "Sistem") {
                continue; // opening and closing entries
            }
            // The writer's number is the single digit after the letter, as in T3, so at most ten
            // writers can be told apart. A larger digit than expected makes at() throw.
            int& expected = next.at(static_cast<size_t>(entry.Category[1] - '0'));
            // A lost, repeated or swapped entry shows here: if entry 5 of a writer is missing, its
            // 6 arrives while 5 is still expected.
            ASSERT_EQ(entry.Message, std::to_string(expected)) << line;
            // The same rule the writers use, so entries 0, 7, 14 and so on must have details.
            // Tested before the counter moves on.
            if (expected % 7 == 0) {
                detailDue = true;
                expectedDetail = "d" + std::to_string(expected);
            }
            ++expected;
        }
        // Rotation may fall only between entries, so no file may end with a detail line still to
        // come.
        ASSERT_FALSE(detailDue) << "an entry was split across files";
    }
    // The walk above cannot notice entries missing from a writer's end; this does, since each
    // counter must have reached the full number.
    EXPECT_EQ(next, std::vector<int>(static_cast<size_t>(writers), entries));
}

// The order of members matters. The logger comes last, so it is built after the folder and clock
// it needs and destroyed before them and the recorder, all of which its closing entry may still
// use.
class LoggerTest : public ::testing::Test {
protected:
    TTempDir tmp;
    TScopedClock clock{kStamp};
    fs::path live = tmp / "Kestrivo.log";
    TRecorder recorder;
    std::unique_ptr<TLogger> logger = std::make_unique<TLogger>(PathToUtf8(live), llInfo);
};

} // namespace

// The limit is 10 * 1024 * 1024 = 10485760 bytes. A file of exactly that size is still appended
// to, and one byte more rotates it. The size already on disk decides, not the size after the new
// entry, which would pass the limit in both cases.
TEST(Logger, RotatesOnlyWhenTheFileIsOverTheRealThreshold) {
    struct Case {
        int64_t existing;
        bool rotates;
    } cases[] = {{10485760, false}, {10485761, true}};
    for (const Case& c : cases) {
        TTempDir tmp;
        TScopedClock clock(kStamp);
        fs::path live = tmp / "Logs/Kestrivo.log";
        std::string old(static_cast<size_t>(c.existing), 'x');
        testing_support::WriteFileBytes(live, old);
        TLogger logger(PathToUtf8(live), llInfo); // the opening entry is the next entry
        EXPECT_EQ(logger.MaxLogSize(), 10485760);
        std::string opening = LineOf("BİLGİ", "Sistem", "Loglama sistemi başlatıldı");
        if (c.rotates) {
            EXPECT_TRUE(ReadFileBytes(tmp / "Logs/Kestrivo.1.log") == old);
            EXPECT_EQ(ReadFileBytes(live), opening);
        } else {
            EXPECT_FALSE(Exists(tmp / "Logs/Kestrivo.1.log"));
            EXPECT_TRUE(ReadFileBytes(live) == old + opening); // no diff of 10 MiB on failure
        }
    }
}

TEST_F(LoggerTest, RotationShiftsFiveFilesAndDropsTheOldest) {
    EXPECT_EQ(logger->MaxLogFiles(), 5);
    // The opening entry alone is longer than ten bytes, so the very next entry rotates.
    logger->SetMaxLogSize(10);
    for (int n = 1; n <= 5; ++n) {
        testing_support::WriteFileBytes(tmp / ("Kestrivo." + std::to_string(n) + ".log"),
                                        "eski " + std::to_string(n));
    }
    std::string liveBefore = ReadFileBytes(live);
    logger->Info("Test", "yeni");
    // Rotation comes before the write, so the entry that triggers it starts the new live file.
    EXPECT_EQ(ReadFileBytes(live), LineOf("BİLGİ", "Test", "yeni"));
    EXPECT_EQ(ReadFileBytes(tmp / "Kestrivo.1.log"), liveBefore);
    // Each file now holds what the number below it held: .2 has the text of 1 and .5 the text of
    // 4. The text of 5 is gone.
    for (int n = 2; n <= 5; ++n) {
        EXPECT_EQ(ReadFileBytes(tmp / ("Kestrivo." + std::to_string(n) + ".log")),
                  "eski " + std::to_string(n - 1));
    }
    EXPECT_FALSE(Exists(tmp / "Kestrivo.6.log"));
}

// A listener's identity is its target together with its member function.
TEST(Logger, ListenersRunInRegistrationOrderOncePerIdentity) {
    TTempDir tmp;
    std::vector<std::string> order; // listeners outlive the logger: it tells them of its closing entry
    TRecorder a{&order, "a", {}};
    TRecorder b{&order, "b", {}};
    TLogger logger(PathToUtf8(tmp / "Kestrivo.log"), llInfo);
    logger.RegisterCallback(TLogCallback(&b, &TRecorder::OnLog));
    logger.RegisterCallback(TLogCallback(&a, &TRecorder::OnLog));
    logger.RegisterCallback(TLogCallback(&b, &TRecorder::OnLog));      // same target and function: ignored
    logger.RegisterCallback(TLogCallback(&a, &TRecorder::OnLogAgain)); // same target, other function
    logger.Warning("Test", "bir", "ayrıntı");
    // One call for b despite its two registrations, and two for a, whose functions count as
    // separate listeners.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "a"}));
    ASSERT_EQ(b.Entries.size(), 1u);
    EXPECT_EQ(b.Entries[0].Level, llWarning);
    EXPECT_EQ(b.Entries[0].Category, "Test");
    EXPECT_EQ(b.Entries[0].Message, "bir");
    EXPECT_EQ(b.Entries[0].Details, "ayrıntı");

    // The second registration of b was ignored, so nothing of it remains after this call.
    logger.UnregisterCallback(TLogCallback(&b, &TRecorder::OnLog)); // once is enough
    logger.UnregisterCallback(TLogCallback(&a, &TRecorder::OnLogAgain));
    order.clear();
    logger.Info("Test", "iki");
    // Removing one function of a leaves its other one registered.
    EXPECT_EQ(order, (std::vector<std::string>{"a"}));
}

TEST_F(LoggerTest, AThrowingListenerStopsTheOthersAfterTheEntryIsWritten) {
    TRecorder after;
    TThrower thrower;
    logger->RegisterCallback(TLogCallback(&recorder, &TRecorder::OnLog));
    logger->RegisterCallback(TLogCallback(&thrower, &TThrower::OnLog));
    logger->RegisterCallback(TLogCallback(&after, &TRecorder::OnLog));
    // The listener's exception passes through the logger to whoever logged.
    EXPECT_THROW(logger->Error("Test", "hata"), EKestrivoError);
    EXPECT_EQ(recorder.Entries.size(), 1u);
    EXPECT_TRUE(after.Entries.empty());
    // The line is in the file although a listener threw, because writing comes before the
    // listeners are called.
    EXPECT_TRUE(EndsWith(ReadFileBytes(live), LineOf("HATA", "Test", "hata")));
    // These two are locals and end before the fixture's logger, whose closing entry would
    // otherwise call them. The recorder is a fixture member and may stay registered.
    logger->UnregisterCallback(TLogCallback(&thrower, &TThrower::OnLog));
    logger->UnregisterCallback(TLogCallback(&after, &TRecorder::OnLog));
}

TEST_F(LoggerTest, AListenerMayLog) {
    TLoggingListener listener{logger.get()};
    logger->RegisterCallback(TLogCallback(&listener, &TLoggingListener::OnLog));
    logger->RegisterCallback(TLogCallback(&recorder, &TRecorder::OnLog));
    logger->Info("Test", "dış kayıt");
    // The listener is a local, so it has to be removed before the fixture's logger writes its
    // closing entry.
    logger->UnregisterCallback(TLogCallback(&listener, &TLoggingListener::OnLog));
    // In the file the outer entry comes first, as it was written before any listener ran.
    EXPECT_TRUE(EndsWith(ReadFileBytes(live),
                         LineOf("BİLGİ", "Test", "dış kayıt") + LineOf("BİLGİ", "Dinleyici", "iç kayıt")));
    // The inner entry reached the later listener first: it was made inside the first listener.
    ASSERT_EQ(recorder.Entries.size(), 2u);
    EXPECT_EQ(recorder.Entries[0].Message, "iç kayıt");
    EXPECT_EQ(recorder.Entries[1].Message, "dış kayıt");
}

// The block ends the logger while the recorder lives on. Only one entry is heard, since the
// opening one was written in the constructor, before anything could be registered.
TEST(Logger, ListenersHearTheClosingEntry) {
    TTempDir tmp;
    TRecorder recorder;
    {
        TLogger logger(PathToUtf8(tmp / "Kestrivo.log"), llInfo);
        logger.RegisterCallback(TLogCallback(&recorder, &TRecorder::OnLog));
    }
    ASSERT_EQ(recorder.Entries.size(), 1u);
    EXPECT_EQ(recorder.Entries[0].Category, "Sistem");
    EXPECT_EQ(recorder.Entries[0].Message, "Loglama sistemi kapatılıyor");
}

TEST_F(LoggerTest, EntriesBelowTheThresholdTouchNeitherFileNorListeners) {
    logger->SetLogLevel(llError);
    logger->RegisterCallback(TLogCallback(&recorder, &TRecorder::OnLog));
    // Taken after construction, so it already holds the opening entry.
    std::string before = ReadFileBytes(live);
    logger->Info("Test", "bilgi");
    logger->Warning("Test", "uyarı");
    EXPECT_EQ(ReadFileBytes(live), before);
    EXPECT_TRUE(recorder.Entries.empty());
    // The threshold itself passes: with the level at error, errors and critical entries are both
    // written.
    logger->Error("Test", "hata");
    logger->Critical("Test", "kritik");
    EXPECT_EQ(ReadFileBytes(live),
              before + LineOf("HATA", "Test", "hata") + LineOf("KRİTİK", "Test", "kritik"));
    EXPECT_EQ(recorder.Entries.size(), 2u);
}

// A write that fails (the folder gone, as on a full or lost disk) is lost
// but fails no caller: the handler hears of the first failure only, with the
// system's reason, the listeners still hear every entry, and writing picks
// up again once the file can be written.
TEST(Logger, AFailedWriteIsReportedOnceAndTheCallerGoesOn) {
    TTempDir tmp;
    fs::path folder = tmp / "Logs";
    TRecorder recorder;
    // Declared before the logger, because the handler keeps a reference to it and can be called
    // for as long as the logger exists.
    std::vector<std::string> reported;
    TLogger logger(PathToUtf8(folder / "Kestrivo.log"), llInfo);
    logger.SetWriteFailureHandler([&](const std::string& AReason) { reported.push_back(AReason); });
    logger.RegisterCallback(TLogCallback(&recorder, &TRecorder::OnLog));
    // Without the folder the file cannot be opened for writing, so both calls below lose their
    // entry.
    fs::remove_all(folder);
    EXPECT_NO_THROW(logger.Info("Test", "kayıp"));
    EXPECT_NO_THROW(logger.Error("Test", "yine kayıp"));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("Kestrivo.log"), std::string::npos) << reported[0];
    // The reason stays available after the report, and the second failure has not changed it.
    EXPECT_EQ(logger.WriteFailure(), reported[0]);
    EXPECT_EQ(recorder.Entries.size(), 2u);
    // Writing resumes with the same logger once the folder is back; neither a new logger nor a
    // reset is needed.
    fs::create_directories(folder);
    logger.Info("Test", "geri geldi");
    EXPECT_NE(ReadFileBytes(folder / "Kestrivo.log").find("geri geldi"), std::string::npos);
    EXPECT_EQ(reported.size(), 1u);
    logger.UnregisterCallback(TLogCallback(&recorder, &TRecorder::OnLog));
}

// Without a handler the first failure goes to standard error, once; one that
// came before a handler was set reaches the handler when it is set.
TEST(Logger, AFailureBeforeAnyHandlerGoesToStandardErrorOnce) {
    TTempDir tmp;
    // A plain file stands where the path needs a folder, so Logs cannot be created below it and
    // the opening entry already fails.
    testing_support::WriteFileBytes(tmp / "dosya", "x");
    // Must start before the logger is constructed, since the first failure happens there.
    testing::internal::CaptureStderr();
    std::unique_ptr<TLogger> logger; // a folder that cannot be made fails no constructor
    ASSERT_NO_THROW(logger = std::make_unique<TLogger>(PathToUtf8(tmp / "dosya/Logs/Kestrivo.log"), llInfo));
    logger->Warning("Test", "kayıp");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(StartsWith(err, "Uyarı: Log yazılamadı, kayıtlar kayboluyor: ")) << err;
    // Two entries were lost by now, the opening one and the warning, but one line break means one
    // message.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    std::vector<std::string> reported;
    // Setting the handler delivers the earlier failure at once, without waiting for another entry.
    logger->SetWriteFailureHandler([&](const std::string& AReason) { reported.push_back(AReason); });
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(err.find(reported[0]), std::string::npos);
    // This entry is lost too, but the failure has already been reported, so the handler is not
    // called again.
    logger->Info("Test", "kayıp");
    EXPECT_EQ(reported.size(), 1u);
}

// Another writer holding the file's lock (on a descriptor of its own, as a
// second process would): a short hold is waited out, a long one is reported
// after a bounded wait, and nothing is written then.
TEST_F(LoggerTest, AWriterWaitsForAnotherWritersLockButNotForever) {
    std::string reported;
    logger->SetWriteFailureHandler([&](const std::string& AReason) { reported = AReason; });
    logger->RegisterCallback(TLogCallback(&recorder, &TRecorder::OnLog));
    {
        testing_support::TFileLockHolder other(live);
        // Lets go of the lock after 300 ms from another thread, because the logging call below is
        // waiting in this one.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            other.Release();
        });
        logger->Info("Test", "bekledi");
        // Joined inside the block, as the thread uses the lock holder declared there.
        release.join();
    }
    EXPECT_TRUE(EndsWith(ReadFileBytes(live), LineOf("BİLGİ", "Test", "bekledi")));
    // Read again after the first entry, so the last comparison concerns only the second one.
    const std::string before = ReadFileBytes(live);
    {
        // Held for the whole logging call, so here the wait has to run out.
        testing_support::TFileLockHolder other(live);
        logger->Info("Test", "kayıp");
    }
    EXPECT_NE(reported.find("Dosya başka bir yazıcı tarafından kilitli"), std::string::npos) << reported;
    EXPECT_EQ(ReadFileBytes(live), before);
}

// The level word is matched ignoring the case of ASCII letters only, and an unknown word counts as
// information, not as a refusal. What is refused is a line without a category and message or with
// an invalid time, such as month 13 or missing seconds. The message ends at the next separator: "A
// - B: c" gives category A and message B, and c is dropped.
TEST(Logger, ParsesEntryHeadsAsTheReadBackDoes) {
    struct Case {
        std::string line;
        bool parses;
        TLogLevel level;
        std::string category;
        std::string message;
    } cases[] = {
        {"[2024-03-05 14:07:09] UYARI - Sistem: tamam", true, llWarning, "Sistem", "tamam"},
        {"[2024-03-05 14:07:09] hata - Auth: küçük harf", true, llError, "Auth", "küçük harf"},
        {"[2024-03-05 14:07:09] KRİTİK - X: y", true, llCritical, "X", "y"},
        {"[2024-03-05 14:07:09] kritik - X: y", true, llInfo, "X", "y"}, // İ is no ASCII letter
        {"[2024-03-05 14:07:09] BİLİNMEYEN - X: y", true, llInfo, "X", "y"},
        {"[2024-03-05 14:07:09] BİLGİ - Yedekleme Engine: Dosya Kaydediliyor: C:\\a.zip", true, llInfo,
         "Yedekleme Engine", "Dosya Kaydediliyor"},
        {"[2024-03-05 14:07:09] BİLGİ - A - B: c", true, llInfo, "A", "B"},
        {"[2024-03-05 14:07:09] BİLGİ - Sistem: ", true, llInfo, "Sistem", ""},
        {"[2024-03-05İ14:07:09] BİLGİ - X: y", true, llInfo, "X", "y"}, // one character between, two bytes
        {"[2024-03-05 14:07:09] BİLGİ - Sistem", false, llInfo, "", ""},
        {"[2024-13-05 14:07:09] BİLGİ - X: y", false, llInfo, "", ""},
        {"[2024-03-05 14:07] BİLGİ - X: y", false, llInfo, "", ""},
        {"  Detay: [2024-03-05 14:07:09]", false, llInfo, "", ""},
        {"", false, llInfo, "", ""},
    };
    for (const Case& c : cases) {
        TLogEntry entry;
        ASSERT_EQ(TLogger::ParseLogLine(c.line, entry), c.parses) << c.line;
        // For refused lines only the return value is checked, not what the entry then holds.
        if (c.parses) {
            // Every row that parses carries the same time, so one constant serves them all.
            EXPECT_EQ(entry.Timestamp, kStamp) << c.line;
            EXPECT_EQ(entry.Level, c.level) << c.line;
            EXPECT_EQ(entry.Category, c.category) << c.line;
            EXPECT_EQ(entry.Message, c.message) << c.line;
            // Details stand on a line of their own, so a head line read alone leaves them empty.
            EXPECT_EQ(entry.Details, "") << c.line;
        }
    }
}

namespace {
// The whole-file split the read-back must agree with.
std::vector<std::string> AllLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(current);
            current.clear();
            // Steps over the LF of a pair, which would otherwise add an empty line.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            current += text[i];
        }
    }
    // Text after the last break is a line only if there is some: "x" and "x\r" both give one line,
    // and an empty text gives none.
    if (!current.empty()) {
        lines.push_back(current);
    }
    return lines;
}
} // namespace

TEST(Logger, ReadingFromTheEndGivesWhatTheWholeFileGives) {
    TTempDir tmp;
    fs::path file = tmp / "x.log";
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "a" + std::to_string(i);
        // Five endings take turns, so that blocks read from the end meet each kind of break beside
        // the others.
        text += i % 5 == 0   ? "\r\n"
                : i % 5 == 1 ? "\r"
                : i % 5 == 2 ? "\n"
                : i % 5 == 3 ? "\n\r"
                             : "\r\n\r\n";
    }
    // Every ending: full text, cut inside a CR LF, after a lone CR, mid-line; and tiny files.
    std::vector<std::string> texts = {"", "\r", "\n", "\r\n", "\n\r", "x", "x\r", "\r\nx"};
    // The last 12 characters are the final two items, "a38\n\r" and "a39\r\n\r\n", so the cuts
    // pass through every position in both.
    for (size_t cut = text.size() - 12; cut <= text.size(); ++cut) {
        texts.push_back(text.substr(0, cut));
    }
    for (const std::string& t : texts) {
        testing_support::WriteFileBytes(file, t);
        std::vector<std::string> all = AllLines(t);
        // The small sizes place block borders inside CR LF pairs and inside the words; the largest
        // takes the whole text in one block.
        for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{65536}}) {
            // Goes two past the number of lines, where the result must simply be all of them.
            for (int32_t count = 1; count <= static_cast<int32_t>(all.size()) + 2; ++count) {
                // Compared before subtracting, as the unsigned difference would wrap when more
                // lines are asked for than exist. With 5 lines and a count of 2, the expected part
                // starts at index 3.
                size_t first = all.size() > static_cast<size_t>(count) ? all.size() - count : 0;
                std::vector<std::string> expected(all.begin() + static_cast<std::ptrdiff_t>(first),
                                                  all.end());
                ASSERT_EQ(TLogger::ReadLastLines(PathToUtf8(file), count, block), expected)
                    << "block " << block << " count " << count << " text size " << t.size();
            }
        }
    }
}

TEST(Logger, RecentLogsOnMissingFilesAndShortFiles) {
    TTempDir tmp;
    fs::path live = tmp / "Kestrivo.log";
    TLogger logger(PathToUtf8(live), llInfo);
    // With the file gone the read-back returns nothing and does not fail.
    fs::remove(live);
    EXPECT_TRUE(logger.GetRecentLogs(10).empty());
    // Replaces the whole file with three lines: free text, a proper entry and an empty line. Only
    // the middle one parses.
    testing_support::WriteFileBytes(live, "serbest metin\r\n" + LineOf("UYARI", "A", "b") + "\r\n");
    auto entries = logger.GetRecentLogs(10);
    ASSERT_EQ(entries.size(), 3u); // one element per line, the empty line included
    EXPECT_EQ(entries[0].Message, "");
    EXPECT_EQ(entries[1].Level, llWarning);
    EXPECT_EQ(entries[2].Category, "");
    EXPECT_TRUE(logger.GetRecentLogs(0).empty());
}

TEST(Logger, FilteredViewsKeepTheOldestMatchesOfTheLastThousandLines) {
    TTempDir tmp;
    fs::path live = tmp / "Kestrivo.log";
    TLogger logger(PathToUtf8(live), llInfo);
    std::string text = LineOf("HATA", "Eski", "pencere dışında"); // line 1 of 1004: outside the window
    text += LineOf("HATA", "Eski", "pencere dışında");
    text += LineOf("HATA", "Eski", "pencere dışında");
    text += LineOf("HATA", "Eski", "pencere dışında");
    // These 1000 lines fill the window exactly, so the four written before them must not be found.
    for (int i = 0; i < 1000; ++i) {
        bool error = i == 10 || i == 20 || i == 30;
        text += LineOf(error ? "HATA" : "BİLGİ", i % 2 == 0 ? "Sistem" : "Mail", std::to_string(i));
    }
    testing_support::WriteFileBytes(live, text);

    // The search runs forward from the start of the window, so a limit of two gives 10 and 20, not
    // the newest pair, 20 and 30.
    auto errors = logger.GetLogsByLevel(llError, 2);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].Message, "10");
    EXPECT_EQ(errors[1].Message, "20");
    ASSERT_EQ(logger.GetLogsByLevel(llError, 0).size(), 1u); // stops after the first it adds
    EXPECT_TRUE(logger.GetLogsByLevel(llCritical, 5).empty());

    // The category is matched without regard to case. Mail has the odd numbers, so the first three
    // are 1, 3 and 5.
    auto mail = logger.GetLogsByCategory("MAIL", 3);
    ASSERT_EQ(mail.size(), 3u);
    EXPECT_EQ(mail[0].Message, "1");
    EXPECT_EQ(mail[2].Message, "5");
    EXPECT_TRUE(logger.GetLogsByCategory("Eski", 5).empty());
}

TEST(Logger, ThreadsLoggingAcrossRotationsLoseAndInterleaveNothing) {
    TTempDir tmp;
    fs::path live = tmp / "Kestrivo.log";
    TLogger logger(PathToUtf8(live), llInfo);
    const int kThreads = 4;
    const int kEntries = 300;
    logger.SetMaxLogFiles(1000); // keep every rotated file, so every entry can be found
    // The 1200 entries come to about 51 kB, which makes about twelve rotated files. The checker
    // asks for more than ten, so a larger limit or fewer entries would fail there.
    logger.SetMaxLogSize(4000);
    // Atomic, since the logging threads may reach the listener at the same time.
    std::atomic<int> heard{0};
    // The counter's address serves as the target, and the same callback object is used again to
    // unregister.
    auto listener = TLogCallback::FromFunction(&heard, [&](const TLogEntry&) { ++heard; });
    logger.RegisterCallback(listener);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The number is captured by value, as the loop changes it while the threads run.
        threads.emplace_back([&logger, t] {
            for (int n = 0; n < kEntries; ++n) {
                logger.Info("T" + std::to_string(t), std::to_string(n),
                            n % 7 == 0 ? "d" + std::to_string(n) : "");
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    // The counter and callback were declared after the logger and end before it, so the closing
    // entry must not reach them.
    logger.UnregisterCallback(listener);
    // The opening entry came before registration and the closing one is still to come, so only the
    // threads' entries are counted.
    EXPECT_EQ(heard.load(), kThreads * kEntries);

    ExpectEveryEntryOnceInOrder(tmp.Path(), kThreads, kEntries);
}

// The child of the next test: one process's share of the entries.
TEST(Logger, DISABLED_ChildLogs) {
    auto file = platform::GetEnv("KESTRIVO_TEST_LOG_FILE");
    auto tag = platform::GetEnv("KESTRIVO_TEST_LOG_TAG");
    ASSERT_TRUE(file && tag);
    TLogger logger(*file, llInfo);
    logger.SetMaxLogFiles(1000); // keep every rotated file, so every entry can be found
    // Both children together write about 440 kB, so this limit gives roughly a hundred rotated
    // files, well under the 1000 kept.
    logger.SetMaxLogSize(4 * 1024);
    for (int n = 0; n < 5000; ++n) {
        // The tag must be a single digit, because the checker reads the writer's number from the
        // second character of the category.
        logger.Info("P" + *tag, std::to_string(n), n % 7 == 0 ? "d" + std::to_string(n) : "");
    }
}

// Two processes logging to one file across many rotations: every entry of
// each is in the kept files exactly once, in order, none torn.
TEST(Logger, TwoProcessesLoggingAcrossRotationsLoseNothing) {
    TTempDir tmp;
    fs::path live = tmp / "Kestrivo.log";
    // Starts at a value other than 0, so a child whose result never arrives does not pass for a
    // success. Each thread writes only its own element, which needs no lock.
    std::vector<uint32_t> exitCodes(2, 99);
    std::vector<std::thread> children;
    for (int p = 0; p < 2; ++p) {
        // One thread for each child, so that both processes run at the same time instead of one
        // after the other.
        children.emplace_back([&, p] {
            exitCodes[p] = testing_support::RunThisProgramTest(
                "Logger.DISABLED_ChildLogs",
                {{"KESTRIVO_TEST_LOG_FILE", PathToUtf8(live)}, {"KESTRIVO_TEST_LOG_TAG", std::to_string(p)}});
        });
    }
    for (auto& child : children) {
        child.join();
    }
    // Checked before the files, so that a child that failed is reported as such and not only as
    // missing entries.
    EXPECT_EQ(exitCodes, std::vector<uint32_t>(2, 0));

    ExpectEveryEntryOnceInOrder(tmp.Path(), 2, 5000);
}
