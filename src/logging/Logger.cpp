#include "logging/Logger.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FileAppend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace fs = std::filesystem;

namespace {
// How long a writer waits for another process that holds the log file.
constexpr std::chrono::milliseconds kLockWait{2000};
} // namespace

TLogger::TLogger(const std::string& ALogFile, TLogLevel ALogLevel)
    : FLogFile(ALogFile), FLogPath(PathFromUtf8(ALogFile)), FLogLevel(ALogLevel) {
    try {
        platform::CreatePrivateFolders(FLogPath.parent_path()); // the log names tasks, hosts and users
    } catch (const std::exception&) {
        // a failure shows up when the first entry is written
    }
    Info("Sistem", "Loglama sistemi başlatıldı");
}

TLogger::~TLogger() {
    try {
        Info("Sistem", "Loglama sistemi kapatılıyor");
    } catch (...) {
        // A destructor must not throw; the closing entry is lost.
    }
}

bool TLogger::ShouldLog(TLogLevel ALevel) const {
    return static_cast<uint8_t>(ALevel) >= static_cast<uint8_t>(FLogLevel.load());
}

void TLogger::Log(TLogLevel ALevel, const std::string& ACategory, const std::string& AMessage,
                  const std::string& ADetails) {
    if (!ShouldLog(ALevel)) {
        return;
    }
    TLogEntry entry;
    entry.Timestamp = Now();
    entry.Level = ALevel;
    entry.Category = ACategory;
    entry.Message = AMessage;
    entry.Details = ADetails;
    WriteToFile(entry);
    NotifyCallbacks(entry);
}

void TLogger::Info(const std::string& ACategory, const std::string& AMessage, const std::string& ADetails) {
    Log(llInfo, ACategory, AMessage, ADetails);
}
void TLogger::Warning(const std::string& ACategory, const std::string& AMessage,
                      const std::string& ADetails) {
    Log(llWarning, ACategory, AMessage, ADetails);
}
void TLogger::Error(const std::string& ACategory, const std::string& AMessage, const std::string& ADetails) {
    Log(llError, ACategory, AMessage, ADetails);
}
void TLogger::Critical(const std::string& ACategory, const std::string& AMessage,
                       const std::string& ADetails) {
    Log(llCritical, ACategory, AMessage, ADetails);
}

std::string TLogger::RotatedFileName(int32_t AIndex) const {
    fs::path base = FLogPath;
    base.replace_extension();
    return PathToUtf8(base) + "." + std::to_string(AIndex) + ".log";
}

void TLogger::WriteToFile(const TLogEntry& AEntry) {
    std::string bytes = AEntry.ToString();
    bytes += "\r\n";
    std::string failure;
    try {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        // The size is read from the opened file, before this entry; over the
        // threshold the file is rotated and the entry starts a new one. The
        // file's lock is held throughout, so a second process logging to the
        // same file never rotates at the same time.
        platform::AppendToFileLocked(
            FLogPath, bytes, FMaxLogSize.load(), [this] { RotateLogFiles(); }, kLockWait);
        return;
    } catch (const std::exception& e) {
        failure = e.what(); // the platform's text is already the program's words
    } catch (...) {
        failure = "Bilinmeyen hata";
    }
    ReportWriteFailure(failure);
}

void TLogger::ReportWriteFailure(const std::string& AReason) {
    TWriteFailureHandler handler;
    {
        std::lock_guard<std::mutex> guard(FFailureLock);
        if (!FWriteFailure.empty()) {
            return; // told once; the log may fail on every entry of a full disk
        }
        FWriteFailure = AReason;
        if (!FFailureHandler) {
            std::fprintf(stderr, "Uyarı: Log yazılamadı, kayıtlar kayboluyor: %s\n", AReason.c_str());
            return;
        }
        FFailureReported = true;
        handler = FFailureHandler;
    }
    try {
        handler(AReason);
    } catch (...) {
        // the warning is lost; the caller's work goes on
    }
}

void TLogger::SetWriteFailureHandler(TWriteFailureHandler AHandler) {
    std::string pending;
    {
        std::lock_guard<std::mutex> guard(FFailureLock);
        FFailureHandler = AHandler;
        if (!AHandler || FWriteFailure.empty() || FFailureReported) {
            return;
        }
        FFailureReported = true;
        pending = FWriteFailure;
    }
    try {
        AHandler(pending);
    } catch (...) {
        // as in ReportWriteFailure
    }
}

std::string TLogger::WriteFailure() const {
    std::lock_guard<std::mutex> guard(FFailureLock);
    return FWriteFailure;
}

void TLogger::RotateLogFiles() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    auto exists = [](const fs::path& p) {
        std::error_code ec;
        return fs::exists(p, ec);
    };
    auto fail = [](const std::string& what, const fs::path& p, const std::error_code& ec) {
        throw EKestrivoError(what + ": " + PathToUtf8(p) + ": " + ec.message());
    };
    const int32_t maxFiles = FMaxLogFiles.load();
    std::error_code ec;
    fs::path oldest = PathFromUtf8(RotatedFileName(maxFiles));
    if (exists(oldest) && !fs::remove(oldest, ec) && ec) {
        fail("Eski log dosyası silinemedi", oldest, ec);
    }
    auto move = [&](const fs::path& from, const fs::path& to) {
        if (exists(from)) {
            fs::rename(from, to, ec);
            if (ec) {
                fail("Log dosyası taşınamadı", from, ec);
            }
        }
    };
    for (int32_t n = maxFiles - 1; n >= 1; --n) {
        move(PathFromUtf8(RotatedFileName(n)), PathFromUtf8(RotatedFileName(n + 1)));
    }
    move(FLogPath, PathFromUtf8(RotatedFileName(1)));
}

void TLogger::NotifyCallbacks(const TLogEntry& AEntry) {
    std::vector<TLogCallback> listeners;
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        listeners = FCallbacks;
    }
    for (const TLogCallback& listener : listeners) {
        listener(AEntry);
    }
}

void TLogger::RegisterCallback(const TLogCallback& ACallback) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (std::find(FCallbacks.begin(), FCallbacks.end(), ACallback) == FCallbacks.end()) {
        FCallbacks.push_back(ACallback);
    }
}

void TLogger::UnregisterCallback(const TLogCallback& ACallback) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    auto it = std::find(FCallbacks.begin(), FCallbacks.end(), ACallback);
    if (it != FCallbacks.end()) {
        FCallbacks.erase(it);
    }
}

bool TLogger::ParseLogLine(const std::string& ALine, TLogEntry& AEntry) {
    if (ALine.empty() || ALine[0] != '[') {
        return false;
    }
    // Characters 2 to 11 are the date and 13 to 20 the time, counted in
    // UTF-16 units. A readable date is ASCII, so only the character between
    // the two may take more than one byte.
    size_t gap = 1;
    if (ALine.size() > 11) {
        auto lead = static_cast<unsigned char>(ALine[11]);
        if (lead >= 0xF0) {
            return false; // two UTF-16 units: the time would start inside it
        }
        gap = lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    }
    if (ALine.size() < 11 + gap + 8) {
        return false;
    }
    TDateTime stamp = 0;
    if (!TryParseFixedDateTime(ALine.substr(1, 10) + " " + ALine.substr(11 + gap, 8), stamp)) {
        return false;
    }
    static const std::string_view kSeparators[] = {"] ", " - ", ": "};
    std::vector<std::string_view> pieces;
    std::string_view line(ALine);
    size_t start = 0;
    size_t i = 0;
    while (i < line.size()) {
        size_t matched = 0;
        for (std::string_view sep : kSeparators) {
            if (line.compare(i, sep.size(), sep) == 0) {
                matched = sep.size();
                break;
            }
        }
        if (matched > 0) {
            pieces.push_back(line.substr(start, i - start));
            i += matched;
            start = i;
        } else {
            ++i;
        }
    }
    pieces.push_back(line.substr(start));
    if (pieces.size() < 4) {
        return false;
    }
    std::string level = Trim(pieces[1]);
    TLogLevel parsed = llInfo;
    if (SameTextAscii(level, "UYARI")) {
        parsed = llWarning;
    } else if (SameTextAscii(level, "HATA")) {
        parsed = llError;
    } else if (SameTextAscii(level, "KRİTİK")) {
        parsed = llCritical;
    }
    AEntry = TLogEntry{};
    AEntry.Timestamp = stamp;
    AEntry.Level = parsed;
    AEntry.Category = Trim(pieces[2]);
    AEntry.Message = Trim(pieces[3]);
    return true;
}

namespace {

// Lines end at CR LF, at a lone CR or at a lone LF; a final break opens no
// new line.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}

} // namespace

std::vector<std::string> TLogger::ReadLastLines(const std::string& AFile, int32_t ACount, size_t ABlockSize) {
    if (ACount <= 0) {
        return {};
    }
    std::ifstream in(PathFromUtf8(AFile), std::ios::binary);
    if (!in) {
        throw EKestrivoError("Log dosyası okunamadı: " + AFile);
    }
    auto fail = [&] { throw EKestrivoError("Log dosyası okunamadı: " + AFile); };
    in.seekg(0, std::ios::end);
    const int64_t size = static_cast<int64_t>(in.tellg());
    if (size < 0) {
        fail();
    }
    // Walk back from the end counting line breaks. The wanted lines start
    // just after break number ACount + 1 from the end, or after break ACount
    // when the file does not end with a break (its last line has none).
    std::vector<std::string> blocks; // newest first
    int64_t blockStart = size;
    int64_t breaksWanted = 0;
    int64_t breaksSeen = 0;
    int64_t textStart = 0;  // where the wanted lines begin; the file's start unless found
    bool lfPending = false; // the byte just passed was an LF: a CR right before it is its pair
    size_t blockSize = std::max<size_t>(ABlockSize, 1);
    while (blockStart > 0) {
        auto length = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(blockSize), blockStart));
        blockStart -= static_cast<int64_t>(length);
        std::string block(length, '\0');
        in.seekg(blockStart);
        if (!in.read(block.data(), static_cast<std::streamsize>(length))) {
            fail();
        }
        if (blocks.empty()) {
            breaksWanted = int64_t{ACount} + (IsLineBreak(block.back()) ? 1 : 0);
        }
        bool found = false;
        for (size_t i = length; i-- > 0;) {
            char c = block[i];
            if (lfPending) {
                lfPending = false;
                if (c == '\r') {
                    continue;
                }
            }
            if (IsLineBreak(c)) {
                if (++breaksSeen == breaksWanted) {
                    textStart = blockStart + static_cast<int64_t>(i) + 1;
                    found = true;
                    break;
                }
                lfPending = c == '\n';
            }
        }
        blocks.push_back(std::move(block));
        if (found) {
            break;
        }
        if (blockSize < (size_t{1} << 30)) {
            blockSize *= 2;
        }
    }
    std::string text;
    text.reserve(static_cast<size_t>(size - textStart));
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        text += *it;
    }
    std::vector<std::string> lines =
        SplitLines(std::string_view(text).substr(static_cast<size_t>(textStart - blockStart)));
    if (lines.size() > static_cast<size_t>(ACount)) {
        lines.erase(lines.begin(), lines.end() - ACount);
    }
    return lines;
}

std::vector<TLogEntry> TLogger::GetRecentLogs(int32_t ACount) {
    if (ACount <= 0) {
        return {};
    }
    std::lock_guard<std::recursive_mutex> guard(FLock);
    std::error_code ec;
    bool present = fs::exists(FLogPath, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        throw EKestrivoError("Log dosyası okunamadı: " + FLogFile + ": " + ec.message());
    }
    if (!present) {
        return {};
    }
    std::vector<std::string> lines = ReadLastLines(FLogFile, ACount);
    std::vector<TLogEntry> result(lines.size());
    for (size_t k = 0; k < lines.size(); ++k) {
        try {
            TLogEntry entry;
            if (ParseLogLine(lines[k], entry)) {
                result[k] = std::move(entry);
            }
        } catch (...) {
            // an unreadable line leaves its element empty
        }
    }
    return result;
}

std::vector<TLogEntry> TLogger::GetLogsByLevel(TLogLevel ALevel, int32_t ACount) {
    std::vector<TLogEntry> result;
    for (const TLogEntry& entry : GetRecentLogs(1000)) {
        if (entry.Level == ALevel) {
            result.push_back(entry);
            if (static_cast<int32_t>(result.size()) >= ACount) {
                break;
            }
        }
    }
    return result;
}

std::vector<TLogEntry> TLogger::GetLogsByCategory(const std::string& ACategory, int32_t ACount) {
    std::vector<TLogEntry> result;
    for (const TLogEntry& entry : GetRecentLogs(1000)) {
        if (SameTextAscii(entry.Category, ACategory)) {
            result.push_back(entry);
            if (static_cast<int32_t>(result.size()) >= ACount) {
                break;
            }
        }
    }
    return result;
}

void LogInfo(const std::string& ACategory, const std::string& AMessage, const std::string& ADetails) {
    if (TLogger* logger = GlobalLogger) {
        logger->Info(ACategory, AMessage, ADetails);
    }
}
void LogWarning(const std::string& ACategory, const std::string& AMessage, const std::string& ADetails) {
    if (TLogger* logger = GlobalLogger) {
        logger->Warning(ACategory, AMessage, ADetails);
    }
}
void LogError(const std::string& ACategory, const std::string& AMessage, const std::string& ADetails) {
    if (TLogger* logger = GlobalLogger) {
        logger->Error(ACategory, AMessage, ADetails);
    }
}

void LogQuietly(TLogLevel ALevel, const std::string& ACategory, const std::string& AMessage,
                const std::string& ADetails) {
    try {
        if (TLogger* logger = GlobalLogger) {
            logger->Log(ALevel, ACategory, AMessage, ADetails);
        }
    } catch (...) {
        // a listener's failure; the entry itself is written
    }
}
