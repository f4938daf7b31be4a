/*
 * Turns destination kinds, task names and destinations into the texts used for keys, display and
 * error messages. Names pass through SafeSegment before they enter a key, so a task or file name
 * can't add a path level of its own. The destination's own prefix or path is not part of those
 * keys; it shows up in the location text. Nothing here touches the network or a disk, and no state
 * is kept between calls.
 */
#include "core/Destination.h"

#include "core/StrUtils.h"

const char* DestinationKindKey(TDestinationKind AKind) {
    switch (AKind) {
    case TDestinationKind::S3:
        return "s3";
    case TDestinationKind::Sftp:
        return "sftp";
    case TDestinationKind::Folder:
        return "folder";
    }
    return "folder";
}

// Compares against DestinationKindKey, so both directions share one spelling. A new kind must be
// added to this list too, or its key is refused. AKind keeps its old value on failure.
bool ParseDestinationKindKey(const std::string& AText, TDestinationKind& AKind) {
    for (TDestinationKind kind : {TDestinationKind::S3, TDestinationKind::Sftp, TDestinationKind::Folder}) {
        if (SameTextAscii(AText, DestinationKindKey(kind))) {
            AKind = kind;
            return true;
        }
    }
    return false;
}

std::string DestinationKindText(TDestinationKind AKind) {
    switch (AKind) {
    case TDestinationKind::S3:
        return "S3 uyumlu depolama";
    case TDestinationKind::Sftp:
        return "SFTP sunucusu";
    case TDestinationKind::Folder:
        return "Klasör";
    }
    return "Klasör";
}

namespace {

// One path segment that every kind stores as given: no separators, no
// characters Windows refuses, no control characters, not "." or "..".
std::string SafeSegment(const std::string& AText) {
    std::string text = Trim(AText);
    for (char& c : text) {
        // Unsigned, because where char is signed the bytes of letters such as "ö" would be
        // negative, fall below 0x20 and turn into "_".
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|') {
            c = '_';
        }
    }
    text = Trim(text);
    // An empty segment would leave a key such as "/file", and the dot names would point at another
    // folder, so they become "_".
    if (text.empty() || text == "." || text == "..") {
        return "_";
    }
    return text;
}

std::string TrimSlashes(const std::string& AText) {
    size_t first = AText.find_first_not_of('/');
    if (first == std::string::npos) {
        return std::string();
    }
    // Cannot be npos, since a character other than "/" was found above. For "/a/b/" first is 1 and
    // last is 3, which gives "a/b"; inner slashes stay.
    size_t last = AText.find_last_not_of('/');
    return AText.substr(first, last - first + 1);
}

} // namespace

// The closing slash keeps a search for the task "Db" from also matching the keys of "Db2".
// DestinationObjectKey builds on this, so the two agree: "Gece: SQL" and "db.bak" give "Gece_
// SQL/db.bak".
std::string DestinationTaskPrefix(const std::string& ATaskName) {
    return SafeSegment(ATaskName) + "/";
}

std::string DestinationObjectKey(const std::string& ATaskName, const std::string& AFileName) {
    return DestinationTaskPrefix(ATaskName) + SafeSegment(AFileName);
}

std::string DestinationLocationText(const TDestination& ADestination) {
    switch (ADestination.Kind) {
    case TDestinationKind::S3: {
        const std::string prefix = TrimSlashes(ADestination.Prefix);
        return "s3://" + ADestination.Bucket + (prefix.empty() ? std::string() : "/" + prefix);
    }
    case TDestinationKind::Sftp: {
        std::string path = ADestination.Path;
        if (path.empty() || path.front() != '/') {
            path = "/" + path;
        }
        // Stops at one character, so the root stays "/"; "yedek//" has become "/yedek//" by now
        // and ends as "/yedek".
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        return "sftp://" + ADestination.User + "@" + ADestination.Host + ":" +
               std::to_string(ADestination.Port) + path;
    }
    case TDestinationKind::Folder:
        return ADestination.Path;
    }
    return ADestination.Path;
}

// Reports the first problem found, the name before the fields of the kind. It looks at the fields'
// form and does not connect or check that a key file or folder exists.
std::string DestinationProblem(const TDestination& ADestination) {
    if (Trim(ADestination.Name).empty()) {
        return "Hedefin adı boş olamaz.";
    }
    switch (ADestination.Kind) {
    case TDestinationKind::S3:
        if (!StartsWith(AsciiLowerCase(ADestination.Endpoint), "http://") &&
            !StartsWith(AsciiLowerCase(ADestination.Endpoint), "https://")) {
            return "S3 adresi http:// veya https:// ile başlamalıdır.";
        }
        if (Trim(ADestination.Bucket).empty()) {
            return "S3 kovası (bucket) boş olamaz.";
        }
        if (ADestination.Bucket.find('/') != std::string::npos) {
            return "S3 kovasının adında '/' olamaz.";
        }
        if (ADestination.AccessKey.empty() || ADestination.Secret.empty()) {
            return "S3 erişim anahtarı ve gizli anahtar gereklidir.";
        }
        return std::string();
    case TDestinationKind::Sftp:
        if (Trim(ADestination.Host).empty()) {
            return "SFTP sunucusunun adresi boş olamaz.";
        }
        if (ADestination.Port < 1 || ADestination.Port > 65535) {
            return "SFTP portu 1 ile 65535 arasında olmalıdır.";
        }
        if (Trim(ADestination.User).empty()) {
            return "SFTP kullanıcı adı boş olamaz.";
        }
        // Either one is enough; KeyPassphrase is not asked for, as a key file may have none.
        if (ADestination.Password.empty() && ADestination.KeyFile.empty()) {
            return "SFTP için bir parola veya bir anahtar dosyası gereklidir.";
        }
        return std::string();
    case TDestinationKind::Folder:
        if (Trim(ADestination.Path).empty()) {
            return "Hedef klasör boş olamaz.";
        }
        return std::string();
    }
    return std::string();
}
