#include "app/RestoreTest.h"

#include "backup/ClientTool.h"
#include "backup/RunProgress.h"
#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "platform/AtomicFile.h"
#include "platform/Guid.h"
#include "platform/Process.h"

#include <filesystem>

namespace {

const char* const kCategory = "Geri Yükleme Testi";
const char* const kScratchSuffix = "_kestrivo_test_";
// PostgreSQL keeps the first 63 bytes of a name: a longer one would be
// another database than the one asked for.
constexpr size_t kMaxDatabaseNameBytes = 63;

// Eight hexadecimal digits of a fresh GUID, in small letters.
std::string RandomPart() {
    return AsciiLowerCase(platform::NewGuidString().substr(1, 8));
}

std::string LeftoverText(const std::string& ATarget, const std::string& AReason) {
    return "Geçici veritabanı \"" + ATarget + "\" silinemedi, elle silinmeli: " + AReason;
}

} // namespace

bool RestoreTestDue(const TBackupTask& ATask, const TRunJournal& AJournal, TDateTime ANow) {
    switch (ATask.RestoreTest()) {
    case TRestoreTestMode::Off:
        return false;
    case TRestoreTestMode::EachRun:
        return true;
    case TRestoreTestMode::Weekly:
        break;
    }
    // Only the last week is read: the journal is in the order runs ended.
    const TDateTime since = ANow - kWeeklyRestoreTestDays;
    const std::vector<TJournalRecord> tested =
        AJournal
            .ReadNewest(
                1,
                [&](const TJournalRecord& ARun) {
                    if (ARun.TaskID != ATask.TaskID() || ARun.End <= since) {
                        return false;
                    }
                    for (const TBackupFileRecord& file : ARun.Files) {
                        if (file.RestoreTest.Outcome == TRestoreTestOutcome::Passed) {
                            return true;
                        }
                    }
                    return false;
                },
                since)
            .Records;
    return tested.empty();
}

std::string ScratchDatabaseName(const std::string& ADatabase, const std::string& ARandom) {
    const std::string suffix = kScratchSuffix + ARandom;
    std::string name = ADatabase;
    if (name.size() + suffix.size() > kMaxDatabaseNameBytes) {
        size_t keep = kMaxDatabaseNameBytes > suffix.size() ? kMaxDatabaseNameBytes - suffix.size() : 0;
        // Never half a character: back to the start of the one cut.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
            --keep;
        }
        name.resize(keep);
    }
    return name + suffix;
}

std::string ScratchTarget(const TEngineRow& ARow, const TConnectionInfo& AConnection,
                          const std::string& ADatabase, const std::string& ARandom) {
    if (ARow.RestoreTarget != TRestoreTargetKind::File) {
        return ScratchDatabaseName(ADatabase, ARandom);
    }
    const std::string file = "kestrivo-test-" + ARandom + ".fdb";
    if (Trim(AConnection.Host).empty()) {
        return PathToUtf8(PrivateToolFolder() / PathFromUtf8(file));
    }
    // The server writes it: into the folder of the original, which it owns,
    // with the original's own separator (the server's system, not this one's).
    const size_t cut = ADatabase.find_last_of("/\\");
    return cut == std::string::npos ? file : ADatabase.substr(0, cut + 1) + file;
}

void TestRestoreRunFiles(const TBackupTask& ATask, const TRestoreSources& ASources, TBackupResult& AResult) {
    if (!AResult.Success || AResult.Cancelled || AResult.Files.empty()) {
        return;
    }
    const TEngineRow& row = EngineRow(ATask.DatabaseType());
    if (row.Restore == nullptr || row.CheckRestored == nullptr || row.DropRestored == nullptr) {
        const std::string text = std::string(row.DisplayName) + " için geri yükleme testi yok";
        for (TBackupFileRecord& file : AResult.Files) {
            file.RestoreTest = {TRestoreTestOutcome::NotOffered, text};
        }
        LogInfo(kCategory, text);
        return;
    }
    // The digest the restore checks the file against before any server, and
    // the one the journal keeps: read once, now, while the file is here.
    FillMissingDigests(AResult);
    const TScopedStallLimit stallLimit(ATask.StallTimeoutSeconds());
    TRunProgress& progress = TRunProgress::Current();
    progress.Begin(ATask.TaskName(), AResult.Files.size());
    std::string cancelText;
    for (size_t i = 0; i < AResult.Files.size() && cancelText.empty(); ++i) {
        TBackupFileRecord& file = AResult.Files[i];
        TRestoreRequest scratch;
        scratch.Connection = ATask.ConnectionInfo();
        scratch.Database = file.Database;
        std::string found;
        std::string why;
        try {
            scratch.Target = ScratchTarget(row, scratch.Connection, file.Database, RandomPart());
            if (row.RestoreTarget == TRestoreTargetKind::File && Trim(scratch.Connection.Host).empty()) {
                platform::CreatePrivateFolders(PrivateToolFolder());
            }
            progress.BeginDatabase(i + 1, "Geri yükleme testi: " + file.Database, std::string());
            LogInfo(kCategory, "Geri yükleme testi başladı: " + file.Database + " -> " + scratch.Target,
                    file.Path);
            TFileRestoreTarget target;
            target.Target = scratch.Target;
            std::string source;
            RestoreBackupFile(ASources, row, scratch.Connection, file, target, source);
            found = row.CheckRestored(scratch);
        } catch (const std::exception& e) {
            why = e.what();
        }
        const bool cancelled = platform::ToolsCancelled();
        // The scratch goes however the test ended; after a cancel its tool
        // must still run.
        std::string leftover;
        if (!scratch.Target.empty()) {
            platform::ToolCleanupScope cleanup;
            try {
                row.DropRestored(scratch);
            } catch (const std::exception& e) {
                leftover = LeftoverText(scratch.Target, e.what());
            }
        }
        progress.EndDatabase();
        TRestoreTestResult& test = file.RestoreTest;
        if (cancelled) {
            cancelText = "Geri yükleme testi iptal edildi; " +
                         (leftover.empty() ? std::string("geçici veritabanı silindi.") : leftover);
            test = {TRestoreTestOutcome::Cancelled, cancelText};
        } else if (why.empty() && leftover.empty()) {
            test = {TRestoreTestOutcome::Passed, "Geri yükleme testi başarılı: " + found};
            LogInfo(kCategory, test.Text, file.Path);
        } else {
            test = {TRestoreTestOutcome::Failed,
                    "Geri yükleme testi başarısız: " +
                        (why.empty() ? found + " doğrulandı, ancak " + leftover
                                     : why + (leftover.empty() ? std::string() : " " + leftover))};
            LogWarning(kCategory, test.Text, file.Path);
        }
    }
    progress.End();
    if (!cancelText.empty()) {
        AResult.Success = false;
        AResult.Cancelled = true;
        AResult.ErrorMessage = cancelText;
        LogWarning(kCategory, cancelText);
        platform::ResetToolControl(); // what runs after the run (a listing) is not cancelled
    }
}
