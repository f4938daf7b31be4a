#include "logging/Logger.h"

#include "core/StrUtils.h"
#include "platform/FileAppend.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TLogger::TLogger(const std::string& ALogFile, TLogLevel ALogLevel)
    : FLogFile(ALogFile), FLogLevel(ALogLevel) {
    std::error_code ec;
    fs::path folder = PathFromUtf8(FLogFile).parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, ec); // a failure shows up when the first entry is written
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
    return static_cast<uint8_t>(ALevel) >= static_cast<uint8_t>(FLogLevel);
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
    fs::path live = PathFromUtf8(FLogFile);
    fs::path base = live;
    base.replace_extension();
    return PathToUtf8(base) + "." + std::to_string(AIndex) + ".log";
}

void TLogger::WriteToFile(const TLogEntry& AEntry) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    fs::path live = PathFromUtf8(FLogFile);
    std::error_code ec;
    auto size = fs::file_size(live, ec);
    if (!ec && static_cast<int64_t>(size) > FMaxLogSize) {
        RotateLogFiles();
    }
    platform::AppendToFileExclusive(live, AEntry.ToString() + "\r\n");
}

void TLogger::RotateLogFiles() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    auto exists = [](const fs::path& p) {
        std::error_code ec;
        return fs::exists(p, ec);
    };
    fs::path oldest = PathFromUtf8(RotatedFileName(FMaxLogFiles));
    if (exists(oldest)) {
        fs::remove(oldest);
    }
    for (int32_t n = FMaxLogFiles - 1; n >= 1; --n) {
        fs::path from = PathFromUtf8(RotatedFileName(n));
        if (exists(from)) {
            fs::rename(from, PathFromUtf8(RotatedFileName(n + 1)));
        }
    }
    fs::path live = PathFromUtf8(FLogFile);
    if (exists(live)) {
        fs::rename(live, PathFromUtf8(RotatedFileName(1)));
    }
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
    if (ALine.size() < 20 || ALine[0] != '[') {
        return false;
    }
    TDateTime stamp = 0;
    if (!TryParseFixedDateTime(ALine.substr(1, 10) + " " + ALine.substr(12, 8), stamp)) {
        return false;
    }
    static const char* const kSeparators[] = {"] ", " - ", ": "};
    std::vector<std::string> pieces;
    size_t start = 0;
    size_t i = 0;
    while (i < ALine.size()) {
        size_t matched = 0;
        for (const char* sep : kSeparators) {
            size_t len = std::char_traits<char>::length(sep);
            if (ALine.compare(i, len, sep) == 0) {
                matched = len;
                break;
            }
        }
        if (matched > 0) {
            pieces.push_back(ALine.substr(start, i - start));
            i += matched;
            start = i;
        } else {
            ++i;
        }
    }
    pieces.push_back(ALine.substr(start));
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

std::vector<TLogEntry> TLogger::GetRecentLogs(int32_t ACount) {
    std::vector<TLogEntry> result;
    if (ACount <= 0) {
        return result;
    }
    std::lock_guard<std::recursive_mutex> guard(FLock);
    fs::path live = PathFromUtf8(FLogFile);
    std::error_code ec;
    if (!fs::exists(live, ec)) {
        return result;
    }
    std::ifstream in(live, std::ios::binary);
    if (!in) {
        throw std::runtime_error("Log dosyası okunamadı: " + FLogFile);
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Lines end at CR LF, LF or a lone CR; a final break opens no new line.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    size_t first =
        lines.size() > static_cast<size_t>(ACount) ? lines.size() - static_cast<size_t>(ACount) : 0;
    result.resize(lines.size() - first);
    for (size_t k = first; k < lines.size(); ++k) {
        try {
            TLogEntry entry;
            if (ParseLogLine(lines[k], entry)) {
                result[k - first] = entry;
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
