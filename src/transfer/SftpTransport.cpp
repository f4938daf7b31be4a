#include "transfer/SftpTransport.h"

#include "core/Base64.h"
#include "core/StrUtils.h"
#include "platform/AtomicFile.h"
#include "platform/Guid.h"
#include "platform/Sha256.h"
#include "transfer/CurlTransfer.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;
using transfer::TCurlRequest;
using transfer::TSlistPtr;

namespace {

const char* const kPartSuffix = ".part";
// What libcurl hands libssh2 at a time (its maximum): libssh2 keeps a whole
// buffer in flight as many SFTP writes, so a larger one fills a long link.
constexpr long kUploadBufferBytes = 2L * 1024 * 1024;
// How deep a listing goes below the prefix's folder (a task's folder holds
// only files); a bound all the same, against links looping back.
constexpr int kListDepth = 8;
// Mode of the files and folders made on the server: backups are private.
constexpr long kFileMode = 0600;
constexpr long kFolderMode = 0700;

// A failure before anything of the user's reached the server: no connection,
// a host key refused, the sign-in refused. Nothing is left to clean up, and
// the test says it as it is, without naming a step.
class TSftpSessionError : public TTransferError {
public:
    using TTransferError::TTransferError;
};

struct THostKeyCheck {
    std::string Expected; // the pinned fingerprint, normalised; empty when none
    std::string Seen;     // the server's, "SHA256:<base64>"; empty before the key exchange
    bool Refused = false;
};

std::string Base64WithoutPadding(std::string_view ABytes) {
    std::string text = EncodeBase64Lines(ABytes);
    text.erase(
        std::remove_if(text.begin(), text.end(), [](char c) { return c == '=' || c == '\r' || c == '\n'; }),
        text.end());
    return text;
}

// The key's fingerprint as `ssh-keygen -l` prints it: the SHA-256 of the key
// as sent (type and key data), Base64 without padding.
std::string FingerprintOf(std::string_view AKeyBlob) {
    const auto digest = platform::Sha256(AKeyBlob);
    return "SHA256:" + Base64WithoutPadding(
                           std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// A pinned fingerprint as compared: the "SHA256:" mark and padding optional.
std::string NormalFingerprint(const std::string& AText) {
    std::string text = Trim(AText);
    if (StartsWith(AsciiLowerCase(text), "sha256:")) {
        text = text.substr(7);
    }
    while (!text.empty() && text.back() == '=') {
        text.pop_back();
    }
    return text.empty() ? std::string() : "SHA256:" + text;
}

// Runs inside libcurl right after the key exchange, before any sign-in: a
// key not pinned, or another than the pinned one, ends the connection there.
int OnHostKey(void* AUser, int, const char* AKey, size_t ALength) {
    auto* check = static_cast<THostKeyCheck*>(AUser);
    try {
        check->Seen = FingerprintOf(std::string_view(AKey, ALength));
    } catch (...) {
        check->Refused = true;
        return CURLKHMATCH_MISMATCH;
    }
    check->Refused = check->Expected.empty() || check->Seen != check->Expected;
    return check->Refused ? CURLKHMATCH_MISMATCH : CURLKHMATCH_OK;
}

// A path percent-encoded for the URL, '/' kept as the separator; "~" stays
// as it is, so "/~/x" is the user's home folder as in the quote commands.
std::string EncodePath(const std::string& APath) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : APath) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '/') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

// A path as one argument of libcurl's SFTP quote commands: in double quotes,
// with the quote characters and backslash escaped, so a name with blanks or
// quotes stays one path and never becomes a second argument.
std::string QuoteArgument(const std::string& APath) {
    std::string out = "\"";
    for (const char c : APath) {
        if (c == '"' || c == '\'' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// A folder's path as a URL path names it: with the closing '/'.
std::string AsFolder(const std::string& ARemotePath) {
    return EndsWith(ARemotePath, "/") ? ARemotePath : ARemotePath + "/";
}

std::string ParentOf(const std::string& ARemotePath) {
    const size_t slash = ARemotePath.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : ARemotePath.substr(0, slash);
}

// A key or folder key the transport takes: relative, '/'-separated, no empty,
// "." or ".." segment and no control characters, so it always stays inside
// the destination's folder.
void CheckKey(const std::string& AKey, bool AEmptyAllowed) {
    if (AKey.empty() && AEmptyAllowed) {
        return;
    }
    bool bad = AKey.empty();
    for (const std::string& segment : SplitString(AKey, "/")) {
        bad = bad || segment.empty() || segment == "." || segment == "..";
    }
    for (const char c : AKey) {
        bad = bad || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    }
    if (bad) {
        throw TTransferError("SFTP hedefi için geçersiz dosya adı: \"" + AKey + "\"");
    }
}

size_t OnWriteString(char* AData, size_t ASize, size_t ACount, void* AUser) {
    static_cast<std::string*>(AUser)->append(AData, ASize * ACount);
    return ASize * ACount;
}

struct TReadSource {
    std::istream* In = nullptr;
    uint64_t Read = 0;
    bool Failed = false;
};

size_t OnRead(char* ABuffer, size_t ASize, size_t ACount, void* AUser) {
    auto* source = static_cast<TReadSource*>(AUser);
    source->In->read(ABuffer, static_cast<std::streamsize>(ASize * ACount));
    const std::streamsize got = source->In->gcount();
    if (got <= 0 && source->In->bad()) {
        source->Failed = true;
        return CURL_READFUNC_ABORT;
    }
    source->Read += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
}

struct TWriteSink {
    std::ostream* Out = nullptr;
    uint64_t Written = 0;
    bool Failed = false;
};

size_t OnWrite(char* AData, size_t ASize, size_t ACount, void* AUser) {
    auto* sink = static_cast<TWriteSink*>(AUser);
    sink->Out->write(AData, static_cast<std::streamsize>(ASize * ACount));
    if (!*sink->Out) {
        sink->Failed = true;
        return 0; // libcurl ends the transfer with a write error
    }
    sink->Written += ASize * ACount;
    return ASize * ACount;
}

// One "name: number" line of the statvfs quote command's answer.
bool StatvfsField(const std::string& AText, const std::string& AName, uint64_t& AValue) {
    const std::string mark = AName + ": ";
    size_t at = AText.find(mark);
    while (at != std::string::npos && at != 0 && AText[at - 1] != '\n') {
        at = AText.find(mark, at + 1);
    }
    if (at == std::string::npos) {
        return false;
    }
    int64_t value = 0;
    const size_t start = at + mark.size();
    const size_t end = AText.find_first_of("\r\n", start);
    if (!TryStrToInt64(AText.substr(start, end == std::string::npos ? std::string::npos : end - start),
                       value) ||
        value < 0) {
        return false;
    }
    AValue = static_cast<uint64_t>(value);
    return true;
}

struct TListEntry {
    char Type = '?'; // '-' a file, 'd' a folder, others (links, devices) skipped
    std::string Name;
    int64_t Size = 0;
};

// One line of the server's long listing ("-rw-r--r-- 1 user group 1234 Mar 25
// 14:29 name", the form SFTP servers send after `ls -l`). The size is the
// number before the month, day and time or year; the owner columns may hold
// anything in between, the name runs to the end of the line.
bool ParseListLine(const std::string& ALine, TListEntry& AEntry) {
    static const std::regex pattern(
        R"(^(\S)\S*\s+.*?\s(\d+)\s+\S+\s+\d{1,2}\s+(?:\d{1,2}:\d{2}|\d{4}) (.+)$)");
    std::smatch match;
    if (!std::regex_match(ALine, match, pattern)) {
        return false;
    }
    AEntry.Type = match[1].str()[0];
    AEntry.Name = match[3].str();
    return TryStrToInt64(match[2].str(), AEntry.Size);
}

// Sign-in, the host key check and the protocol on a new request.
class TSftpSession {
public:
    TSftpSession(const TDestination& ADestination, const TTransferControl& AControl)
        : FDestination(ADestination), FRequest(AControl) {
        FCheck.Expected = NormalFingerprint(ADestination.HostKey);
        CURL* curl = FRequest.Handle();
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "sftp");
        curl_easy_setopt(curl, CURLOPT_USERNAME, ADestination.User.c_str());
        if (!ADestination.KeyFile.empty()) {
            std::ifstream key(PathFromUtf8(ADestination.KeyFile), std::ios::binary);
            if (!key) {
                throw TSftpSessionError("SFTP anahtar dosyası okunamadı: " + ADestination.KeyFile);
            }
            curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PUBLICKEY));
            curl_easy_setopt(curl, CURLOPT_SSH_PRIVATE_KEYFILE, ADestination.KeyFile.c_str());
            // No public key file: libssh2 takes the public half from the private key.
            curl_easy_setopt(curl, CURLOPT_SSH_PUBLIC_KEYFILE, "");
            if (!ADestination.KeyPassphrase.empty()) {
                curl_easy_setopt(curl, CURLOPT_KEYPASSWD, ADestination.KeyPassphrase.c_str());
            }
        } else {
            curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES,
                             static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
            curl_easy_setopt(curl, CURLOPT_PASSWORD, ADestination.Password.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_SSH_HOSTKEYFUNCTION, OnHostKey);
        curl_easy_setopt(curl, CURLOPT_SSH_HOSTKEYDATA, &FCheck);
    }

    CURL* Handle() const { return FRequest.Handle(); }
    CURLcode Perform(const std::string& ARemotePath) {
        const std::string url =
            "sftp://" + UrlHost() + ":" + std::to_string(FDestination.Port) + EncodePath(ARemotePath);
        curl_easy_setopt(Handle(), CURLOPT_URL, url.c_str());
        return FRequest.Perform();
    }
    // Later requests on the same connection are short ones (a size, a
    // listing): no progress figures that would start again from nought.
    void Quiet() { curl_easy_setopt(Handle(), CURLOPT_NOPROGRESS, 1L); }

    // Throws the request's failure in the program's words; AWhat says what was
    // being done and where.
    [[noreturn]] void Fail(CURLcode ACode, const std::string& AWhat) const {
        const std::string detail = Detail(ACode);
        const std::string where = FDestination.Host + ":" + std::to_string(FDestination.Port);
        if (FCheck.Refused) {
            if (FCheck.Expected.empty()) {
                throw THostKeyUnknown(FCheck.Seen);
            }
            throw TSftpSessionError("SFTP sunucusunun anahtarı değişmiş! Beklenen: " + FCheck.Expected +
                                    ", sunucunun gönderdiği: " + FCheck.Seen +
                                    ". Sunucu değiştirilmiş ya da araya biri girmiş olabilir; anahtarı ancak "
                                    "değişikliği doğruladıktan sonra yeniden onaylayın.");
        }
        switch (ACode) {
        case CURLE_COULDNT_RESOLVE_HOST:
            throw TSftpSessionError("SFTP sunucusuna bağlanılamadı: " + FDestination.Host +
                                    " adresi bulunamadı (" + detail + ")");
        case CURLE_COULDNT_CONNECT:
            throw TSftpSessionError("SFTP sunucusuna bağlanılamadı: " + where + " (" + detail + ")");
        case CURLE_LOGIN_DENIED:
            throw TSftpSessionError(
                "SFTP oturumu açılamadı: kullanıcı adı ya da parola/anahtar kabul edilmedi (" + detail + ")");
        case CURLE_PEER_FAILED_VERIFICATION:
            throw TSftpSessionError("SFTP sunucusunun anahtarı doğrulanamadı: " + where + " (" + detail +
                                    ")");
        default:
            break;
        }
        if (FCheck.Seen.empty()) {
            // The key exchange never finished: no SSH server answered there.
            throw TSftpSessionError("SFTP sunucusuna bağlanılamadı: " + where + " (" + detail + ")");
        }
        std::string reason;
        switch (ACode) {
        case CURLE_REMOTE_DISK_FULL:
            reason = "SFTP sunucusunda yer kalmadı";
            break;
        case CURLE_REMOTE_ACCESS_DENIED:
            reason = "SFTP sunucusunda bu işlem için izin yok";
            break;
        case CURLE_REMOTE_FILE_NOT_FOUND:
            reason = "SFTP sunucusunda dosya ya da klasör bulunamadı";
            break;
        case CURLE_OPERATION_TIMEDOUT:
            reason = "SFTP sunucusu yanıt vermiyor";
            break;
        case CURLE_QUOTE_ERROR:
            reason = "SFTP sunucusu işlemi yapmadı";
            break;
        default:
            reason = "SFTP aktarımı yarıda kaldı";
            break;
        }
        throw TTransferError(AWhat + ": " + reason + " (" + detail + ")");
    }

    // libcurl's detail of the last request, without secrets.
    std::string Detail(CURLcode ACode) const { return Scrub(FRequest.ErrorText(ACode)); }

    std::string Scrub(std::string AText) const {
        // Short secrets would blank ordinary words; libcurl never repeats them anyway.
        for (const std::string* secret : {&FDestination.Password, &FDestination.KeyPassphrase}) {
            if (secret->size() >= 3) {
                AText = StringReplaceAll(AText, *secret, "***");
            }
        }
        return AText;
    }

private:
    std::string UrlHost() const {
        const std::string& host = FDestination.Host;
        for (const char c : host) {
            const auto u = static_cast<unsigned char>(c);
            if (u <= 0x20 || u == 0x7f || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#' ||
                c == '%') {
                throw TSftpSessionError("SFTP sunucusunun adresi geçersiz: \"" + host + "\"");
            }
        }
        // An IPv6 address goes in brackets.
        if (host.find(':') != std::string::npos && host.front() != '[') {
            return "[" + host + "]";
        }
        return host;
    }

    const TDestination& FDestination;
    THostKeyCheck FCheck;
    TCurlRequest FRequest;
};

// The transport's work, on the destination; TSftpTransport passes its calls here.
class TSftpWork {
public:
    explicit TSftpWork(const TDestination& ADestination) : FDestination(ADestination) {}

    // "/folder/task/file": the folder absolute ("~/x" is the home folder's x).
    std::string RemotePath(const std::string& AKey) const {
        std::string folder = Trim(FDestination.Path);
        while (!folder.empty() && folder.back() == '/') {
            folder.pop_back();
        }
        if (folder.empty() || folder.front() != '/') {
            folder = "/" + folder;
        }
        if (AKey.empty()) {
            return folder;
        }
        return (folder == "/" ? std::string() : folder) + "/" + AKey;
    }

    void Upload(std::istream& AIn, uint64_t ASize, const std::string& AKey,
                const TTransferControl& AControl) {
        CheckKey(AKey, false);
        const std::string target = RemotePath(AKey);
        const std::string part = target + kPartSuffix;
        const std::string what = "Dosya SFTP sunucusuna gönderilemedi: " + target;
        TSftpSession session(FDestination, AControl);
        CURL* curl = session.Handle();
        TReadSource source;
        source.In = &AIn;
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnRead);
        curl_easy_setopt(curl, CURLOPT_READDATA, &source);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(ASize));
        curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
        curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR));
        curl_easy_setopt(curl, CURLOPT_NEW_FILE_PERMS, kFileMode);
        curl_easy_setopt(curl, CURLOPT_NEW_DIRECTORY_PERMS, kFolderMode);
        // Run by libcurl only once the whole part is written and closed. SFTP's
        // rename will not replace a file, so an earlier copy under the name goes
        // first ("*": its absence is no error); the part is whole by then.
        TSlistPtr after(curl_slist_append(nullptr, ("*rm " + QuoteArgument(target)).c_str()));
        curl_slist_append(after.get(),
                          ("rename " + QuoteArgument(part) + " " + QuoteArgument(target)).c_str());
        curl_easy_setopt(curl, CURLOPT_POSTQUOTE, after.get());

        CURLcode code = CURLE_OK;
        try {
            code = session.Perform(part);
        } catch (const TTransferCancelled&) {
            Discard(part, 0);
            throw;
        }
        if (code != CURLE_OK) {
            if (source.Failed) {
                Discard(part, 0);
                throw TTransferError(what + ": yerel dosya okunamadı");
            }
            try {
                session.Fail(code, what);
            } catch (const TSftpSessionError&) {
                throw; // nothing reached the server
            } catch (const THostKeyUnknown&) {
                throw;
            } catch (const TTransferError&) {
                if (Discard(part, ASize)) {
                    throw TTransferError(what + ": SFTP sunucusunda yer kalmadı (" + session.Detail(code) +
                                         ")");
                }
                throw;
            }
        }

        // The size that arrived, on the same connection.
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
        session.Quiet();
        code = session.Perform(target);
        curl_off_t arrived = -1;
        if (code == CURLE_OK) {
            curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &arrived);
        }
        if (code != CURLE_OK || arrived < 0 || static_cast<uint64_t>(arrived) != ASize ||
            source.Read != ASize) {
            if (source.Read != ASize) {
                Discard(target, 0);
                throw TTransferError(what + ": yerel dosya gönderilirken değişti");
            }
            // A write the server refused at the very end shows only here.
            if (Discard(target, ASize)) {
                throw TTransferError(what + ": SFTP sunucusunda yer kalmadı (sunucudaki boyut " +
                                     std::to_string(arrived) + ", gönderilen " + std::to_string(ASize) + ")");
            }
            if (code != CURLE_OK) {
                session.Fail(code, what + ": boyutu denetlenemedi");
            }
            throw TTransferError(what + ": sunucudaki dosyanın boyutu (" + std::to_string(arrived) +
                                 ") gönderilenle (" + std::to_string(ASize) + ") aynı değil");
        }
    }

    uint64_t Download(const std::string& AKey, std::ostream& AOut, const TTransferControl& AControl) {
        CheckKey(AKey, false);
        const std::string source = RemotePath(AKey);
        const std::string what = "Dosya SFTP sunucusundan alınamadı: " + source;
        TSftpSession session(FDestination, AControl);
        CURL* curl = session.Handle();
        TWriteSink sink;
        sink.Out = &AOut;
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        const CURLcode code = session.Perform(source);
        if (code != CURLE_OK) {
            if (sink.Failed) {
                throw TTransferError(what + ": yerel dosyaya yazılamadı (disk dolu ya da yazma izni yok)");
            }
            session.Fail(code, what);
        }
        curl_off_t expected = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        if (expected >= 0 && static_cast<uint64_t>(expected) != sink.Written) {
            throw TTransferError(what + ": eksik geldi (" + std::to_string(sink.Written) + " / " +
                                 std::to_string(expected) + " bayt)");
        }
        return sink.Written;
    }

    std::vector<TRemoteObject> List(const std::string& AKeyPrefix) {
        const size_t slash = AKeyPrefix.rfind('/');
        const std::string folderKey =
            slash == std::string::npos ? std::string() : AKeyPrefix.substr(0, slash);
        CheckKey(folderKey, true);
        TTransferControl none;
        TSftpSession session(FDestination, none);
        session.Quiet();
        std::vector<TRemoteObject> objects;
        ListFolder(session, folderKey, AKeyPrefix, 0, objects);
        std::sort(objects.begin(), objects.end(),
                  [](const TRemoteObject& a, const TRemoteObject& b) { return a.Key < b.Key; });
        return objects;
    }

    void Remove(const std::string& AKey) {
        CheckKey(AKey, false);
        const std::string path = RemotePath(AKey);
        const std::string what = "SFTP sunucusundaki dosya silinemedi: " + path;
        TTransferControl none;
        TSftpSession session(FDestination, none);
        session.Quiet();
        CURL* curl = session.Handle();
        TSlistPtr commands(curl_slist_append(nullptr, ("rm " + QuoteArgument(path)).c_str()));
        curl_easy_setopt(curl, CURLOPT_QUOTE, commands.get());
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        const CURLcode code = session.Perform(AsFolder(RemotePath(std::string())));
        if (code == CURLE_OK) {
            return;
        }
        if (code != CURLE_QUOTE_ERROR) {
            session.Fail(code, what);
        }
        // The rm failed: no error when the file is not there at all.
        const std::string reason = session.Detail(code);
        curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
        const CURLcode stat = session.Perform(path);
        if (stat == CURLE_REMOTE_FILE_NOT_FOUND) {
            return;
        }
        throw TTransferError(what + ": SFTP sunucusu silmeyi reddetti (" + reason + ")");
    }

    // Removes a half-written remote file, best effort, on a connection of its
    // own; true when the server's disk lacks room for the ABytesWanted the
    // file should have had.
    bool Discard(const std::string& ARemotePath, uint64_t ABytesWanted) const noexcept {
        try {
            TTransferControl none;
            TSftpSession session(FDestination, none);
            session.Quiet();
            CURL* curl = session.Handle();
            std::string answers;
            curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnWriteString);
            curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answers);
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
            // The free room is read while the file still holds its part of it.
            TSlistPtr before(
                curl_slist_append(nullptr, ("*statvfs " + QuoteArgument(ParentOf(ARemotePath))).c_str()));
            TSlistPtr after(curl_slist_append(nullptr, ("*rm " + QuoteArgument(ARemotePath)).c_str()));
            curl_easy_setopt(curl, CURLOPT_QUOTE, before.get());
            curl_easy_setopt(curl, CURLOPT_POSTQUOTE, after.get());
            const CURLcode code = session.Perform(ARemotePath);
            if (code == CURLE_REMOTE_ACCESS_DENIED) {
                // A server that takes files but lets none be read: removed unseen.
                TSlistPtr remove(curl_slist_append(nullptr, ("*rm " + QuoteArgument(ARemotePath)).c_str()));
                curl_easy_setopt(curl, CURLOPT_QUOTE, remove.get());
                curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
                session.Perform(AsFolder(ParentOf(ARemotePath)));
                return false;
            }
            if (code != CURLE_OK) {
                return false; // not there (or no connection): nothing to remove
            }
            curl_off_t size = -1;
            curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
            uint64_t available = 0;
            uint64_t fragment = 0;
            if (size < 0 || static_cast<uint64_t>(size) >= ABytesWanted ||
                !StatvfsField(answers, "f_bavail", available) ||
                !StatvfsField(answers, "f_frsize", fragment)) {
                return false;
            }
            return available * fragment < ABytesWanted - static_cast<uint64_t>(size);
        } catch (...) {
            return false;
        }
    }

private:
    void ListFolder(TSftpSession& ASession, const std::string& AFolderKey, const std::string& AKeyPrefix,
                    int ADepth, std::vector<TRemoteObject>& AObjects) {
        const std::string folder = RemotePath(AFolderKey);
        std::string text;
        CURL* curl = ASession.Handle();
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWriteString);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &text);
        const CURLcode code = ASession.Perform(AsFolder(folder));
        if (code == CURLE_REMOTE_FILE_NOT_FOUND) {
            return; // no folder yet: nothing was put there
        }
        if (code != CURLE_OK) {
            ASession.Fail(code, "SFTP sunucusundaki klasör okunamadı: " + folder);
        }
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.empty()) {
                continue;
            }
            TListEntry entry;
            if (!ParseListLine(line, entry)) {
                throw TTransferError("SFTP sunucusunun klasör listesi anlaşılamadı: " + folder + ": " + line);
            }
            if (entry.Name == "." || entry.Name == "..") {
                continue;
            }
            const std::string key = AFolderKey.empty() ? entry.Name : AFolderKey + "/" + entry.Name;
            if (entry.Type == 'd') {
                if (ADepth < kListDepth &&
                    (StartsWith(key + "/", AKeyPrefix) || StartsWith(AKeyPrefix, key + "/"))) {
                    ListFolder(ASession, key, AKeyPrefix, ADepth + 1, AObjects);
                }
            } else if (entry.Type == '-' && StartsWith(key, AKeyPrefix) && !EndsWith(key, kPartSuffix)) {
                AObjects.push_back({key, entry.Size});
            }
        }
    }

    const TDestination& FDestination;
};

} // namespace

TSftpTransport::TSftpTransport(const TDestination& ADestination) : FDestination(ADestination) {}

void TSftpTransport::Put(const fs::path& ALocalFile, const std::string& AKey,
                         const TTransferControl& AControl) {
    std::error_code error;
    const auto size = fs::file_size(ALocalFile, error);
    std::ifstream in(ALocalFile, std::ios::binary);
    if (error || !in) {
        throw TTransferError("Gönderilecek dosya okunamadı: " + PathToUtf8(ALocalFile));
    }
    TSftpWork(FDestination).Upload(in, size, AKey, AControl);
}

void TSftpTransport::Get(const std::string& AKey, const fs::path& ALocalFile,
                         const TTransferControl& AControl) {
    std::error_code error;
    if (ALocalFile.has_parent_path()) {
        fs::create_directories(ALocalFile.parent_path(), error);
    }
    fs::path part = ALocalFile;
    part += kPartSuffix;
    try {
        {
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            if (!out) {
                throw TTransferError("Yerel dosya oluşturulamadı: " + PathToUtf8(part));
            }
            TSftpWork(FDestination).Download(AKey, out, AControl);
            out.close();
            if (!out) {
                throw TTransferError("Yerel dosyaya yazılamadı (disk dolu ya da yazma izni yok): " +
                                     PathToUtf8(part));
            }
        }
        platform::FlushFile(part);
        fs::rename(part, ALocalFile);
        platform::FlushFolderOf(ALocalFile);
    } catch (const TTransferError&) {
        fs::remove(part, error);
        throw;
    } catch (const std::exception& e) {
        fs::remove(part, error);
        throw TTransferError("Dosya SFTP sunucusundan alınamadı: " + PathToUtf8(ALocalFile) + ": " +
                             e.what());
    }
}

std::vector<TRemoteObject> TSftpTransport::List(const std::string& AKeyPrefix) {
    return TSftpWork(FDestination).List(AKeyPrefix);
}

void TSftpTransport::Remove(const std::string& AKey) {
    TSftpWork(FDestination).Remove(AKey);
}

void TSftpTransport::Test() {
    TSftpWork work(FDestination);
    const std::string probe = "kestrivo-test-" + platform::NewGuidString().substr(1, 8) + ".txt";
    const std::string content = "Kestrivo SFTP denemesi " + platform::NewGuidString() + "\n";
    TTransferControl none;
    // Each step says what failed; a connection, host key or sign-in failure
    // already says it in its own words.
    auto step = [&](const std::string& AStep, const auto& AWork) {
        try {
            AWork();
        } catch (const TSftpSessionError&) {
            throw;
        } catch (const THostKeyUnknown&) {
            throw;
        } catch (const TTransferError& e) {
            throw TTransferError("SFTP denemesi: " + AStep + ": " + e.what());
        }
    };
    step("deneme dosyası yazılamadı", [&] {
        std::istringstream in(content);
        work.Upload(in, content.size(), probe, none);
    });
    std::ostringstream back;
    step("deneme dosyası geri okunamadı", [&] { work.Download(probe, back, none); });
    if (back.str() != content) {
        step("deneme dosyası silinemedi", [&] { work.Remove(probe); });
        throw TTransferError("SFTP denemesi: sunucuya yazılan deneme dosyası aynı okunamadı: " +
                             work.RemotePath(probe));
    }
    step("deneme dosyası silinemedi", [&] { work.Remove(probe); });
}

std::string TSftpTransport::Location(const std::string& AKey) const {
    const std::string folder = DestinationLocationText(FDestination);
    return folder + (EndsWith(folder, "/") ? "" : "/") + AKey;
}
