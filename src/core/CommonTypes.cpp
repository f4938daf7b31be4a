/*
 * Turns the shared enumerations into text and back, renders log entries, resets and checks the
 * settings records, and keeps the sorted list of names. Parsers compare against the same strings
 * the writers return, so text written here reads back as the same value. The list's operations
 * rest on one binary search, which needs the items to stay in the order of the user's locale.
 */
#include "core/CommonTypes.h"

#include "core/StrUtils.h"
#include "platform/Guid.h"
#include "platform/Regional.h"

namespace {

struct TDatabaseTypeName {
    TDatabaseType Type;
    const char* DisplayName;
    const char* AlsoAccepted;
};

// Serves both directions. A type without a row here is shown as "Bilinmeyen" and cannot be read
// back from text.
const TDatabaseTypeName kDatabaseTypeNames[] = {
    {dtOracle, "Oracle Database", "Oracle"},
    {dtMSSQL, "Microsoft SQL Server", "MSSQL"},
    {dtMySQL, "MySQL", nullptr},
    {dtPostgreSQL, "PostgreSQL", nullptr},
    {dtRedis, "Redis", nullptr},
    {dtDB2, "IBM DB2", "DB2"},
    {dtFirebird, "Firebird", nullptr},
    {dtInterbase, "Interbase", nullptr},
};

} // namespace

std::string DatabaseTypeToString(TDatabaseType type) {
    for (const auto& row : kDatabaseTypeNames) {
        if (row.Type == type) {
            return row.DisplayName;
        }
    }
    return "Bilinmeyen";
}

// Unrecognised or empty text gives dtMySQL, so a caller cannot tell it from a real "MySQL".
TDatabaseType StringToDatabaseType(const std::string& text) {
    for (const auto& row : kDatabaseTypeNames) {
        if (SameTextAscii(text, row.DisplayName) ||
            (row.AlsoAccepted && SameTextAscii(text, row.AlsoAccepted))) {
            return row.Type;
        }
    }
    return dtMySQL;
}

const char* BackupTypeKey(TBackupType AType) {
    switch (AType) {
    case TBackupType::Differential:
        return "diff";
    case TBackupType::Log:
        return "log";
    // Full leaves the switch and shares the final return, which also answers for a value outside
    // the enumeration.
    case TBackupType::Full:
        break;
    }
    return "full";
}

bool ParseBackupTypeKey(const std::string& AText, TBackupType& AType) {
    // Each type is tried through BackupTypeKey, so a new type must be added to this list to be
    // readable. AType is left alone when nothing matches.
    for (TBackupType type : {TBackupType::Full, TBackupType::Differential, TBackupType::Log}) {
        if (SameTextAscii(AText, BackupTypeKey(type))) {
            AType = type;
            return true;
        }
    }
    return false;
}

const char* RestoreTestModeKey(TRestoreTestMode AMode) {
    switch (AMode) {
    case TRestoreTestMode::EachRun:
        return "each";
    case TRestoreTestMode::Weekly:
        return "weekly";
    case TRestoreTestMode::Off:
        break;
    }
    return "off";
}

bool ParseRestoreTestModeKey(const std::string& AText, TRestoreTestMode& AMode) {
    for (TRestoreTestMode mode :
         {TRestoreTestMode::Off, TRestoreTestMode::EachRun, TRestoreTestMode::Weekly}) {
        if (SameTextAscii(AText, RestoreTestModeKey(mode))) {
            AMode = mode;
            return true;
        }
    }
    return false;
}

std::string LogLevelToString(TLogLevel level) {
    switch (level) {
    case llInfo:
        return "BİLGİ";
    case llWarning:
        return "UYARI";
    case llError:
        return "HATA";
    case llCritical:
        return "KRİTİK";
    }
    return "BİLİNMEYEN";
}

void TConnectionInfo::Clear() {
    Host.clear();
    Username.clear();
    Password.clear();
    DatabaseName.clear();
    Port = 0;
}

// The password and database name may be empty, and the port has no upper limit here.
bool TConnectionInfo::IsValid() const {
    return !Host.empty() && Port > 0 && !Username.empty();
}

// Assigning a fresh record puts the declared defaults back, so DBType returns to dtMySQL.
void TDatabaseConnection::Clear() {
    *this = TDatabaseConnection{};
}

void TBackupResult::Clear() {
    *this = TBackupResult{};
}

namespace {
// Digits are collected lowest first and then written in reverse after the padding: 7 at width 2
// gives "07". Width is a minimum, so longer numbers are not cut, and a negative value is written
// as zero. Twelve characters hold the ten digits of the largest 32-bit value.
void AppendDigits(std::string& out, int value, int width) {
    char digits[12];
    int n = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = n; i < width; ++i) {
        out += '0';
    }
    while (n > 0) {
        out += digits[--n];
    }
}
} // namespace

std::string TLogEntry::ToString() const {
    // "yyyy-mm-dd hh:nn:ss" written directly: every log entry comes through here.
    TDateTimeParts p = DecodeDateTime(Timestamp);
    std::string level = LogLevelToString(Level);
    std::string text;
    // The 40 covers the fixed text: 21 characters of bracketed time stamp, 6 of separators and 11
    // before the details.
    text.reserve(40 + level.size() + Category.size() + Message.size() + Details.size());
    const struct {
        int Value;
        int Width;
        char After;
    } fields[] = {{p.Year, 4, '-'}, {p.Month, 2, '-'},  {p.Day, 2, ' '},
                  {p.Hour, 2, ':'}, {p.Minute, 2, ':'}, {p.Second, 2, ']'}};
    text += '[';
    for (const auto& field : fields) {
        AppendDigits(text, field.Value, field.Width);
        text += field.After;
    }
    text.append(" ").append(level).append(" - ").append(Category).append(": ").append(Message);
    if (!Details.empty()) {
        text.append("\r\n  Detay: ").append(Details);
    }
    return text;
}

// The reset does not zero everything: the port returns to 587 and UseTLS to true.
void TMailSettings::Clear() {
    *this = TMailSettings{};
}

// Settings that are complete but switched off count as invalid too. User name and password are not
// required.
bool TMailSettings::IsValid() const {
    return Enabled && !SMTPHost.empty() && SMTPPort > 0 && !FromAddress.empty() && !ToAddress.empty();
}

// Halves the range [lo, hi) until the text is found or the range is empty. On a miss, index is the
// place where the text belongs, which may be one past the last item; Add relies on this.
bool TSortedStringList::Find(const std::string& text, size_t& index) const {
    size_t lo = 0;
    size_t hi = FItems.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = platform::CompareTextUserLocale(FItems[mid], text);
        if (c < 0) {
            lo = mid + 1;
        } else if (c > 0) {
            hi = mid;
        } else {
            index = mid;
            return true;
        }
    }
    index = lo;
    return false;
}

size_t TSortedStringList::Add(const std::string& text) {
    size_t index = 0;
    if (!Find(text, index)) {
        // Inserting exactly where Find stopped keeps the list sorted without another sort.
        FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(index), text);
    }
    return index;
}

int TSortedStringList::IndexOf(const std::string& text) const {
    size_t index = 0;
    return Find(text, index) ? static_cast<int>(index) : -1;
}

// An index past the end is ignored, whereas operator[] throws for it.
void TSortedStringList::Delete(size_t index) {
    if (index < FItems.size()) {
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

TBackupTask::TBackupTask() : FTaskID(platform::NewGuidString()) {}
