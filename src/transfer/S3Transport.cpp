/*
 * Stores, fetches, lists and removes objects on an S3-compatible server through signed HTTP
 * requests. An operation fills a TRequest and gives it to Send, which repeats SendOnce while the
 * failure looks passing; SendOnce sets up a new curl handle and returns a TReply. Put picks a
 * single request or parallel parts by file size, then asks the server what size it holds. A part
 * upload that cannot be aborted is written to a small state file, and later calls to Put and Test
 * try to abort it again. Problem puts a failed reply into words and Fail throws them with the
 * secret masked.
 */
#include "transfer/S3Transport.h"

#include "core/AppPaths.h"
#include "core/Base64.h"
#include "core/StrUtils.h"
#include "platform/AtomicFile.h"
#include "platform/Guid.h"
#include "platform/Md5.h"
#include "platform/Sha256.h"
#include "transfer/CurlTransfer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;
using transfer::TCurlRequest;
using transfer::TSlistPtr;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
// S3 refuses parts under 5 MiB, except the last one; this floor stays above that.
constexpr uint64_t kMinPartSize = 8 * kMiB;
// S3 takes at most this many parts in one upload, so S3PartSize lets the parts grow with the file.
constexpr uint64_t kMaxParts = 10000;
constexpr size_t kHashBlock = 1 << 20;
// What a reply's body may hold in memory (listings, error replies, the probe).
constexpr size_t kReplyCap = 16 * kMiB;
const char* const kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// SigV4's fixed word for a body that the signature does not cover. It spares reading the file once
// for its hash before sending it.
const char* const kUnsignedPayload = "UNSIGNED-PAYLOAD";

// For "/a/b/" first is 1 and the last non-slash is 3, so 3 characters, "a/b", are kept. Text that
// is empty or all slashes gives an empty string.
std::string TrimSlashes(const std::string& AText) {
    const size_t first = AText.find_first_not_of('/');
    if (first == std::string::npos) {
        return std::string();
    }
    return AText.substr(first, AText.find_last_not_of('/') - first + 1);
}

// RFC 3986 percent-encoding of everything but the unreserved characters (and
// '/' in a key's path), upper-case hex: the form SigV4's canonical request
// uses, so the URL libcurl signs is the one the server checks.
std::string UriEncode(std::string_view AText, bool AKeepSlash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(AText.size() * 3);
    for (const char ch : AText) {
        // Made unsigned because a byte above 127 could be negative as a char, and the shift below
        // would then index outside kHex. A space (0x20) becomes "%20".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~' || (AKeepSlash && c == '/')) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// The value of one hex digit, or -1, by which UriDecode knows that a percent sign does not begin
// an escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Undoes UriEncode for the fields of the open uploads file. "a%2Fb" becomes "a/b"; an escape that
// is cut short or not hexadecimal is kept as it stands.
std::string UriDecode(std::string_view AText) {
    std::string out;
    for (size_t i = 0; i < AText.size(); ++i) {
        if (AText[i] == '%' && i + 2 < AText.size() && HexValue(AText[i + 1]) >= 0 &&
            HexValue(AText[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(AText[i + 1]) * 16 + HexValue(AText[i + 2])));
            i += 2;
        } else {
            out.push_back(AText[i]);
        }
    }
    return out;
}

// Writes one code point as one to four UTF-8 bytes, with the leading byte telling the length.
// 0x20AC falls in the third range and gives E2 82 AC. The caller keeps ACode at or below 0x10FFFF.
void AppendUtf8(std::string& AOut, uint32_t ACode) {
    if (ACode < 0x80) {
        AOut.push_back(static_cast<char>(ACode));
    } else if (ACode < 0x800) {
        AOut.push_back(static_cast<char>(0xC0 | (ACode >> 6)));
        AOut.push_back(static_cast<char>(0x80 | (ACode & 0x3F)));
    } else if (ACode < 0x10000) {
        AOut.push_back(static_cast<char>(0xE0 | (ACode >> 12)));
        AOut.push_back(static_cast<char>(0x80 | ((ACode >> 6) & 0x3F)));
        AOut.push_back(static_cast<char>(0x80 | (ACode & 0x3F)));
    } else {
        AOut.push_back(static_cast<char>(0xF0 | (ACode >> 18)));
        AOut.push_back(static_cast<char>(0x80 | ((ACode >> 12) & 0x3F)));
        AOut.push_back(static_cast<char>(0x80 | ((ACode >> 6) & 0x3F)));
        AOut.push_back(static_cast<char>(0x80 | (ACode & 0x3F)));
    }
}

// An element's text with XML's entities and character references resolved;
// an unknown entity stays as it was.
std::string XmlDecode(std::string_view AText) {
    std::string out;
    out.reserve(AText.size());
    for (size_t i = 0; i < AText.size(); ++i) {
        const size_t semicolon = AText[i] == '&' ? AText.find(';', i) : std::string_view::npos;
        // The distance limit keeps a bare ampersand from pairing with a semicolon far away. The
        // longest code point in hex, "&#x10FFFF;", has a distance of 9 and passes.
        if (semicolon == std::string_view::npos || semicolon - i > 10) {
            out.push_back(AText[i]);
            continue;
        }
        const std::string_view name = AText.substr(i + 1, semicolon - i - 1);
        static const std::pair<std::string_view, char> kNamed[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool done = false;
        for (const auto& [entity, ch] : kNamed) {
            if (name == entity) {
                out.push_back(ch);
                done = true;
            }
        }
        if (!done && name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string digits(name.substr(hex ? 2 : 1));
            char* end = nullptr;
            const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // The number must use up all the digits and lie in Unicode's range. "&#65;" gives "A",
            // while "&#6z;" is left as it was.
            if (!digits.empty() && end != nullptr && *end == '\0' && code > 0 && code <= 0x10FFFF) {
                AppendUtf8(out, static_cast<uint32_t>(code));
                done = true;
            }
        }
        if (done) {
            // The loop's own increment then steps past the semicolon.
            i = semicolon;
        } else {
            out.push_back(AText[i]);
        }
    }
    return out;
}

// The text of the next <ATag>…</ATag> (or <ATag/>) at or after AFrom, which
// moves past it, decoded unless it is read further (ADecode false); false
// when there is none. The replies read here have no attributes or nesting of
// the same name in the elements asked for.
bool XmlNext(const std::string& AXml, const std::string& ATag, size_t& AFrom, std::string& AText,
             bool ADecode = true) {
    const std::string open = "<" + ATag + ">";
    const std::string empty = "<" + ATag + "/>";
    const size_t at = AXml.find(open, AFrom);
    const size_t atEmpty = AXml.find(empty, AFrom);
    // Whichever form comes first in the text wins; otherwise an empty element would be skipped and
    // the text of a later one returned in its place.
    if (atEmpty != std::string::npos && (at == std::string::npos || atEmpty < at)) {
        AText.clear();
        AFrom = atEmpty + empty.size();
        return true;
    }
    if (at == std::string::npos) {
        return false;
    }
    const size_t start = at + open.size();
    const size_t end = AXml.find("</" + ATag + ">", start);
    if (end == std::string::npos) {
        return false;
    }
    const std::string_view inner = std::string_view(AXml).substr(start, end - start);
    // Text that will be searched again must stay undecoded, or its fields would be decoded twice:
    // "&amp;lt;" would end up as "<" where "&lt;" was meant.
    AText = ADecode ? XmlDecode(inner) : std::string(inner);
    // The 3 stands for the "</" and ">" around the name, so the next search starts right after the
    // closing tag.
    AFrom = end + ATag.size() + 3;
    return true;
}

// Reads the first element of that name. A missing element and an empty one both give an empty
// string, so callers cannot tell them apart.
std::string XmlField(const std::string& AXml, const std::string& ATag) {
    size_t from = 0;
    std::string text;
    return XmlNext(AXml, ATag, from, text) ? text : std::string();
}

// Lower-case digits, the form SigV4 uses for hashes, unlike the upper case in UriEncode.
std::string Hex(const unsigned char* AData, size_t ASize) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < ASize; ++i) {
        out.push_back(kHex[AData[i] >> 4]);
        out.push_back(kHex[AData[i] & 15]);
    }
    return out;
}

// The callback is optional; a control without one is never cancelled.
bool Cancelled(const TTransferControl& AControl) {
    return AControl.Cancelled && AControl.Cancelled();
}

// The SHA-256 (hex) and MD5 (Base64) of a range of the file, read in blocks
// so that a part never sits in memory whole.
struct TDigests {
    std::string Sha256;
    std::string Md5;
};
TDigests DigestRange(const fs::path& AFile, uint64_t AOffset, uint64_t ALength,
                     const TTransferControl& AControl) {
    std::ifstream in(AFile, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(AOffset));
    if (!in) {
        throw TTransferError("Yüklenecek dosya okunamadı: " + PathToUtf8(AFile));
    }
    platform::Sha256Stream sha;
    platform::Md5Stream md5;
    std::string buffer(kHashBlock, '\0');
    uint64_t left = ALength;
    while (left > 0) {
        if (Cancelled(AControl)) {
            throw TTransferCancelled();
        }
        const auto want = static_cast<std::streamsize>(std::min<uint64_t>(left, buffer.size()));
        in.read(buffer.data(), want);
        // The length was worked out from the file's size before this read, so a short read means
        // that the file has shrunk. Its digest would not fit the length announced to the server.
        if (in.gcount() != want) {
            throw TTransferError("Yüklenecek dosya okunurken kısaldı (başka bir program değiştiriyor mu?): " +
                                 PathToUtf8(AFile));
        }
        const std::string_view block(buffer.data(), static_cast<size_t>(want));
        sha.Add(block);
        md5.Add(block);
        left -= static_cast<uint64_t>(want);
    }
    const auto shaDigest = sha.Finish();
    const auto md5Digest = md5.Finish();
    return {Hex(shaDigest.data(), shaDigest.size()),
            EncodeBase64Lines(
                std::string_view(reinterpret_cast<const char*>(md5Digest.data()), md5Digest.size()))};
}

// Failures on the way that another try may get past: the connection, a busy
// or failing server, a request the server gave up waiting for.
bool Transient(CURLcode ACode, long AStatus) {
    if (ACode != CURLE_OK) {
        // The codes listed here come from this side: a full disk, an unreadable file, a cancel, a
        // bad address, no memory. The same request would meet them again, so they are not
        // repeated.
        return ACode != CURLE_WRITE_ERROR && ACode != CURLE_READ_ERROR &&
               ACode != CURLE_ABORTED_BY_CALLBACK && ACode != CURLE_URL_MALFORMAT &&
               ACode != CURLE_UNSUPPORTED_PROTOCOL && ACode != CURLE_OUT_OF_MEMORY;
    }
    return AStatus >= 500 || AStatus == 408 || AStatus == 429;
}

// Chooses the wording in Problem: these codes are told as a server that could not be reached, the
// others as a connection that broke off.
bool ConnectFailure(CURLcode ACode) {
    return ACode == CURLE_COULDNT_CONNECT || ACode == CURLE_COULDNT_RESOLVE_HOST ||
           ACode == CURLE_COULDNT_RESOLVE_PROXY || ACode == CURLE_OPERATION_TIMEDOUT ||
           ACode == CURLE_SSL_CONNECT_ERROR || ACode == CURLE_PEER_FAILED_VERIFICATION ||
           ACode == CURLE_URL_MALFORMAT || ACode == CURLE_UNSUPPORTED_PROTOCOL;
}

// A few words on what the usual refusals mean; S3-compatibles often send no
// message of their own.
std::string Hint(const std::string& ACode) {
    static const std::pair<const char*, const char*> kHints[] = {
        {"SignatureDoesNotMatch", "gizli anahtar yanlış olabilir"},
        {"InvalidAccessKeyId", "erişim anahtarı tanınmadı"},
        {"AccessDenied", "bu anahtarın bu işlem için yetkisi yok"},
        {"RequestTimeTooSkewed", "bilgisayarın saati sunucununkinden çok farklı"},
        {"AuthorizationHeaderMalformed", "bölge (region) yanlış olabilir"},
        {"XAmzContentSHA256Mismatch", "gönderilen veri yolda bozuldu ya da dosya gönderilirken değişti"},
        {"BadDigest", "gönderilen veri yolda bozuldu ya da dosya gönderilirken değişti"},
        {"EntityTooSmall", "parça boyutu sunucunun alt sınırının altında"},
        {"QuotaExceeded", "depolama kotası doldu"},
        {"PermanentRedirect", "kova başka bir bölgede; uç nokta ya da bölge yanlış"},
    };
    for (const auto& [code, hint] : kHints) {
        if (ACode == code) {
            return hint;
        }
    }
    return std::string();
}

// Open uploads files are read and rewritten under one lock per process.
std::mutex& OpenUploadsMutex() {
    static std::mutex mutex;
    return mutex;
}

// A multipart upload still open on the server, with what is needed to abort it later.
struct TOpenUpload {
    std::string Bucket, Key, UploadId;
};

// Each line holds three percent-encoded fields parted by blanks. A line with fewer is skipped, and
// a file that cannot be opened gives an empty list.
std::vector<TOpenUpload> ReadOpenUploads(const fs::path& AFile) {
    std::vector<TOpenUpload> uploads;
    std::ifstream in(AFile, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string bucket, key, id;
        if (fields >> bucket >> key >> id) {
            uploads.push_back({UriDecode(bucket), UriDecode(key), UriDecode(id)});
        }
    }
    return uploads;
}

void WriteOpenUploads(const fs::path& AFile, const std::vector<TOpenUpload>& AUploads) {
    std::error_code error;
    // With nothing left to abort the file goes, and AbortRecordedUploads then returns without any
    // request.
    if (AUploads.empty()) {
        fs::remove(AFile, error);
        return;
    }
    std::string text;
    for (const auto& upload : AUploads) {
        // Encoding turns blanks and line breaks inside a field into escapes, so the reader can
        // split on them: the key "db/a b.bak" is stored as "db%2Fa%20b.bak".
        text += UriEncode(upload.Bucket, false) + " " + UriEncode(upload.Key, false) + " " +
                UriEncode(upload.UploadId, false) + "\n";
    }
    platform::CreatePrivateFolders(AFile.parent_path());
    platform::WriteFileAtomically(AFile, text, true);
}

} // namespace

// The smallest whole number of MiB, and at least kMinPartSize, that fits the file into kMaxParts
// parts. For 100 GiB, needed is 10737419 bytes, which rounds up to 11 MiB and makes 9310 parts. Up
// to 80000 MiB the 8 MiB minimum is enough.
uint64_t S3PartSize(uint64_t AFileSize) {
    const uint64_t needed = (AFileSize + kMaxParts - 1) / kMaxParts;
    const uint64_t wholeMiB = (needed + kMiB - 1) / kMiB * kMiB;
    return std::max(kMinPartSize, wholeMiB);
}

// One request: what to send and where the answer goes.
struct TS3Transport::TRequest {
    const char* Method = "GET";
    std::string Key;                // the full object key; empty for the bucket itself
    std::string Query;              // encoded, its parameters in byte order (SigV4 signs it as it stands)
    std::string_view Memory;        // a body from memory
    const fs::path* File = nullptr; // or a body read from a range of this file
    uint64_t Offset = 0;
    uint64_t Length = 0;
    std::string PayloadHash; // the body's SHA-256 (hex) or UNSIGNED-PAYLOAD; worked out for Memory when empty
    std::string ContentMd5;  // Base64, or empty
    // Used only for requests that send a body; empty means application/octet-stream.
    std::string ContentType;
    const fs::path* Download = nullptr; // a successful GET's body goes to this file, made anew each try
    // When null, the request runs without pause, cancel, progress or speed limit. The pointers in
    // this struct are borrowed and must stay valid until Send returns.
    const TTransferControl* Control = nullptr;
    uint64_t BaseDone = 0;
    int Tries = 0; // 0: the options' tries
};

// What one try brought back. The curl callbacks fill Body, ETag and DownloadFailed while the
// transfer runs, and SendOnce adds the rest afterwards. A refused request is an ordinary reply
// here, so callers must look at Ok().
struct TS3Transport::TReply {
    CURLcode Code = CURLE_OK;
    std::string CurlError;
    long Status = 0;
    std::string Body; // the reply's body (not a download's)
    std::string ETag;
    // Stays -1 when the server named no length.
    int64_t ContentLength = -1;
    bool DownloadFailed = false;

    bool Ok() const { return Code == CURLE_OK && Status >= 200 && Status < 300; }
    std::string ErrorCode() const { return XmlField(Body, "Code"); }
};

namespace {

// The source of a request's body, used up as curl reads it. An open File takes precedence over
// Memory, and Left counts the bytes still owed to the server.
struct TBody {
    std::string_view Memory;
    std::ifstream File;
    uint64_t Left = 0;
    bool FileShort = false;
};

size_t ReadBody(char* ABuffer, size_t ASize, size_t ACount, void* AUser) {
    auto* body = static_cast<TBody*>(AUser);
    // Never offers more than the announced length, even if the file has grown since. Once Left is
    // 0 the function returns 0, which tells curl that the body is complete.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(ASize * ACount, body->Left));
    if (want == 0) {
        return 0;
    }
    if (body->File.is_open()) {
        body->File.read(ABuffer, static_cast<std::streamsize>(want));
        if (body->File.gcount() != static_cast<std::streamsize>(want)) {
            body->FileShort = true;
            return CURL_READFUNC_ABORT; // the file got shorter: never send a short part
        }
    } else {
        std::copy_n(body->Memory.data(), want, ABuffer);
        // Memory keeps no separate position: the part already sent is cut off its front.
        body->Memory.remove_prefix(want);
    }
    body->Left -= want;
    return want;
}

// Where a reply's body goes. File is null unless the request is a download, and Handle lets the
// callback ask for the status.
struct TSink {
    CURL* Handle = nullptr;
    TS3Transport::TReply* Reply = nullptr;
    std::ofstream* File = nullptr;
};

size_t WriteReply(char* AData, size_t ASize, size_t ACount, void* AUser) {
    auto* sink = static_cast<TSink*>(AUser);
    const size_t size = ASize * ACount;
    long status = 0;
    // The headers arrive before the body, so the status is already known. An error reply to a
    // download therefore goes into Body, where ErrorCode can read it, and not into the file.
    curl_easy_getinfo(sink->Handle, CURLINFO_RESPONSE_CODE, &status);
    if (sink->File != nullptr && status >= 200 && status < 300) {
        sink->File->write(AData, static_cast<std::streamsize>(size));
        if (!*sink->File) {
            sink->Reply->DownloadFailed = true;
            // Taking fewer bytes than offered makes curl stop with a write error, which Transient
            // does not repeat. The flag tells a failed file write from a reply that was too large.
            return 0;
        }
        return size;
    }
    if (sink->Reply->Body.size() + size > kReplyCap) {
        return 0;
    }
    sink->Reply->Body.append(AData, size);
    return size;
}

// curl calls this once for each header line. Names are compared without regard to case, since
// HTTP/2 sends them in lower case.
size_t ReadHeader(char* AData, size_t ASize, size_t ACount, void* AUser) {
    auto* reply = static_cast<TS3Transport::TReply*>(AUser);
    const std::string_view line(AData, ASize * ACount);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && SameTextAscii(line.substr(0, colon), "ETag")) {
        reply->ETag = Trim(line.substr(colon + 1));
    }
    // Any other count would make curl end the transfer as failed.
    return ASize * ACount;
}

} // namespace

TS3Transport::TS3Transport(const TDestination& ADestination) : TS3Transport(ADestination, TS3Options()) {}

TS3Transport::TS3Transport(const TDestination& ADestination, const TS3Options& AOptions)
    : FDestination(ADestination), FOptions(AOptions) {
    if (FDestination.Region.empty()) {
        // The signature always includes a region, so an empty setting needs a value here.
        FDestination.Region = "us-east-1";
    }
    // At least one try, so a zero or negative setting still sends the request.
    if (FOptions.Tries < 1) {
        FOptions.Tries = 1;
    }
}

std::string TS3Transport::Location(const std::string& AKey) const {
    return "s3://" + FDestination.Bucket + "/" + ObjectKey(AKey);
}

// Puts the destination's prefix before the key with exactly one slash between them: "/backups/"
// and "a.bak" give "backups/a.bak". List takes the same prefix off again.
std::string TS3Transport::ObjectKey(const std::string& AKey) const {
    const std::string prefix = TrimSlashes(FDestination.Prefix);
    return prefix.empty() ? AKey : prefix + "/" + AKey;
}

std::string TS3Transport::Url(const std::string& AObjectKey, const std::string& AQuery) const {
    std::string endpoint = Trim(FDestination.Endpoint);
    while (!endpoint.empty() && endpoint.back() == '/') {
        endpoint.pop_back();
    }
    size_t schemeEnd = endpoint.find("://");
    if (schemeEnd == std::string::npos) {
        endpoint = "https://" + endpoint;
        // The place of "://" in the address just built, after the five letters of "https".
        schemeEnd = 5;
    }
    std::string url;
    // Path style puts the bucket after the host, as host/bucket/key; the other form puts it
    // before, as bucket.host/key. The scheme and its three separator characters are kept in front
    // either way.
    if (FDestination.PathStyle) {
        url = endpoint + "/" + UriEncode(FDestination.Bucket, false);
        if (!AObjectKey.empty()) {
            url += "/" + UriEncode(AObjectKey, true);
        }
    } else {
        url = endpoint.substr(0, schemeEnd + 3) + FDestination.Bucket + "." + endpoint.substr(schemeEnd + 3) +
              "/" + UriEncode(AObjectKey, true);
    }
    return AQuery.empty() ? url : url + "?" + AQuery;
}

TS3Transport::TReply TS3Transport::SendOnce(const TRequest& ARequest) const {
    // Static because TCurlRequest keeps a pointer to the control and does not copy it.
    static const TTransferControl kNoControl;
    const TTransferControl& control = ARequest.Control != nullptr ? *ARequest.Control : kNoControl;
    // A new handle for every try, so no option, header or error text carries over from the one
    // before.
    TCurlRequest request(control, ARequest.BaseDone);
    CURL* curl = request.Handle();
    TReply reply;

    const std::string url = Url(ARequest.Key, ARequest.Query);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keys may hold "." or ".." segments: they are names here, not steps.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    const std::string sigv4 = "aws:amz:" + FDestination.Region + ":s3";
    curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, sigv4.c_str());
    // With SigV4 turned on, curl uses this pair as the access key and the signing secret; the
    // secret itself is not sent.
    curl_easy_setopt(curl, CURLOPT_USERNAME, FDestination.AccessKey.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, FDestination.Secret.c_str());
    // These replace the defaults set by TCurlRequest; zero or less leaves them in force.
    if (FOptions.ConnectTimeoutSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, FOptions.ConnectTimeoutSeconds);
    }
    if (FOptions.StallSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, FOptions.StallSeconds);
    }

    TBody body;
    const bool upload = ARequest.File != nullptr || std::string_view(ARequest.Method) == "PUT" ||
                        std::string_view(ARequest.Method) == "POST";
    std::string payloadHash = ARequest.PayloadHash;
    if (ARequest.File != nullptr) {
        body.File.open(*ARequest.File, std::ios::binary);
        // A part's worker starts reading at its own offset. The open and the seek are checked
        // together, since a failed open leaves the stream failed as well.
        body.File.seekg(static_cast<std::streamoff>(ARequest.Offset));
        if (!body.File) {
            throw TTransferError("Yüklenecek dosya okunamadı: " + PathToUtf8(*ARequest.File));
        }
        body.Left = ARequest.Length;
    } else {
        body.Memory = ARequest.Memory;
        body.Left = ARequest.Memory.size();
        // A body from memory is at hand, so its hash can be worked out here; a caller sending a
        // file must supply the hash itself.
        if (payloadHash.empty()) {
            const auto digest = platform::Sha256(ARequest.Memory);
            payloadHash = Hex(digest.data(), digest.size());
        }
    }
    if (payloadHash.empty()) {
        payloadHash = kEmptySha256;
    }
    // Taken before the transfer, because ReadBody counts Left down as it sends.
    const auto size = static_cast<curl_off_t>(body.Left);
    if (std::string_view(ARequest.Method) == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // No post fields are set, so curl takes the body from ReadBody. A size of 0, as when a
        // multipart upload is started, sends an empty body.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, size);
    } else if (upload) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        // With the size known, curl sends a Content-Length instead of chunked encoding.
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, size);
    } else if (std::string_view(ARequest.Method) == "HEAD") {
        // Tells curl that no body follows the headers; otherwise it would wait for the length that
        // a HEAD reply announces.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (std::string_view(ARequest.Method) != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, ARequest.Method);
    }
    if (upload) {
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, &body);
        curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
    }
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);

    // libcurl 7.88 signs the body's hash only when given this header; without
    // it, it would sign the hash of an empty body and every upload would be
    // refused. Headers set here are signed with it.
    TSlistPtr headers;
    auto add = [&headers](const std::string& AHeader) {
        curl_slist* list = curl_slist_append(headers.get(), AHeader.c_str());
        if (list == nullptr) {
            throw TTransferError("Bağlantı hazırlanamadı (bellek yetersiz).");
        }
        // curl_slist_append returns the head of the same list, so the old pointer must be let go
        // before the reset, or the nodes would be freed while still in use. When the append fails,
        // headers still owns the old list and frees it.
        headers.release();
        headers.reset(list);
    };
    add("x-amz-content-sha256: " + payloadHash);
    if (!ARequest.ContentMd5.empty()) {
        add("Content-MD5: " + ARequest.ContentMd5);
    }
    if (upload) {
        add("Content-Type: " +
            (ARequest.ContentType.empty() ? std::string("application/octet-stream") : ARequest.ContentType));
    }
    // curl keeps only the pointer, so the list must live until Perform has returned.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    std::ofstream download;
    if (ARequest.Download != nullptr) {
        // Each try empties the file, so bytes of a broken earlier try never stay in front of the
        // new ones.
        download.open(*ARequest.Download, std::ios::binary | std::ios::trunc);
        if (!download) {
            throw TTransferError("Dosya oluşturulamadı: " + PathToUtf8(*ARequest.Download));
        }
    }
    TSink sink{curl, &reply, ARequest.Download != nullptr ? &download : nullptr};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteReply);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);

    // A cancel leaves this function as an exception; every other outcome continues below and ends
    // up in the reply.
    reply.Code = request.Perform();
    reply.Status = request.ResponseCode();
    if (reply.Code != CURLE_OK) {
        reply.CurlError = request.ErrorText(reply.Code);
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
        reply.ContentLength = static_cast<int64_t>(length);
    }
    if (download.is_open()) {
        download.close();
        // Closing writes out the last buffered bytes, so a full disk may show only now. If the
        // transfer itself failed, that failure is the one reported.
        if (!download && reply.Code == CURLE_OK) {
            reply.DownloadFailed = true;
        }
    }
    // Thrown and not returned, so Send does not try again: a file that has shrunk would fail the
    // same way each time. The same goes for a download that could not be written.
    if (body.FileShort) {
        throw TTransferError("Yüklenecek dosya okunurken kısaldı (başka bir program değiştiriyor mu?): " +
                             PathToUtf8(*ARequest.File));
    }
    if (reply.DownloadFailed) {
        throw TTransferError("Dosyaya yazılamadı (disk dolu ya da yazma izni yok): " +
                             PathToUtf8(*ARequest.Download));
    }
    return reply;
}

TS3Transport::TReply TS3Transport::Send(const TRequest& ARequest) const {
    const int tries = ARequest.Tries > 0 ? ARequest.Tries : FOptions.Tries;
    auto pause = FOptions.RetryPause;
    for (int attempt = 1;; ++attempt) {
        TReply reply = SendOnce(ARequest);
        // The last reply is returned even when it failed, and the caller words the failure.
        if (reply.Ok() || attempt >= tries || !Transient(reply.Code, reply.Status)) {
            return reply;
        }
        // Wait before the next try, and still obey a cancel meanwhile.
        const auto until = std::chrono::steady_clock::now() + pause;
        // The wait is cut into slices of at most 50 ms so that a cancel is noticed soon.
        while (std::chrono::steady_clock::now() < until) {
            if (ARequest.Control != nullptr && Cancelled(*ARequest.Control)) {
                throw TTransferCancelled();
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                std::chrono::milliseconds(50), until - std::chrono::steady_clock::now()));
        }
        // Each wait is twice the one before: with 4 tries and a first pause of 1 second, the waits
        // are 1, 2 and 4 seconds.
        pause *= 2;
    }
}

std::string TS3Transport::Problem(const TReply& AReply) const {
    // Without a complete HTTP exchange the status and body say nothing reliable, so curl's own
    // text is used and the rest is skipped.
    if (AReply.Code != CURLE_OK) {
        return (ConnectFailure(AReply.Code) ? "S3 sunucusuna bağlanılamadı: "
                                            : "S3 sunucusuyla bağlantı kesildi: ") +
               AReply.CurlError;
    }
    const std::string code = AReply.ErrorCode();
    if (code == "NoSuchBucket") {
        return "S3 kovası bulunamadı: " + FDestination.Bucket;
    }
    std::string text =
        "S3 isteği reddedildi (" + std::to_string(AReply.Status) + (code.empty() ? "" : " " + code) + ")";
    // The server's message and the hint are joined with "; " when both exist. A reply without a
    // body, as to a HEAD, leaves only the status.
    std::string message = Trim(XmlField(AReply.Body, "Message"));
    const std::string hint = Hint(code);
    if (!hint.empty()) {
        message += (message.empty() ? "" : "; ") + hint;
    }
    return message.empty() ? text : text + ": " + message;
}

void TS3Transport::Fail(const std::string& AWhat, const std::string& AReason) const {
    std::string text = AWhat + ": " + AReason;
    // The secret never reaches a message, whatever a server echoed back.
    if (FDestination.Secret.size() >= 4) {
        text = StringReplaceAll(text, FDestination.Secret, "***");
    }
    throw TTransferError(text);
}

// ---- upload

void TS3Transport::Put(const fs::path& ALocalFile, const std::string& AKey,
                       const TTransferControl& AControl) {
    const std::string what = "Dosya S3'e yüklenemedi (" + Location(AKey) + ")";
    std::error_code error;
    const uint64_t size = fs::file_size(ALocalFile, error);
    if (error) {
        Fail(what, "yüklenecek dosya okunamadı: " + PathToUtf8(ALocalFile) + ": " + error.message());
    }
    // Leftovers of earlier failed uploads go first, as their parts take up space on the server
    // until they are aborted. Trouble with them does not stop this upload.
    AbortRecordedUploads();
    const std::string objectKey = ObjectKey(AKey);
    const uint64_t partSize = FOptions.PartSize > 0 ? FOptions.PartSize : S3PartSize(size);
    try {
        // An empty file always goes this way, so PutMultipart never has to deal with zero parts. A
        // file of exactly one part's size is sent whole too.
        if (size <= partSize) {
            PutSingle(ALocalFile, size, objectKey, AControl);
        } else {
            PutMultipart(ALocalFile, size, partSize, objectKey, AControl);
        }
    } catch (const TTransferCancelled&) {
        // A cancel passes through unchanged; the handler below gives other standard exceptions the
        // location and throws them as TTransferError.
        throw;
    } catch (const std::exception& e) {
        Fail(what, e.what());
    }

    // The server's word on what it now holds, not ours.
    TRequest head;
    // This request carries no control, so a cancel is no longer asked for once the data has been
    // sent.
    head.Method = "HEAD";
    head.Key = objectKey;
    const TReply reply = Send(head);
    if (!reply.Ok()) {
        Fail(what, "yüklenen nesne denetlenemedi: " + Problem(reply));
    }
    if (reply.ContentLength != static_cast<int64_t>(size)) {
        // A length that the server did not report stays -1 and so counts as a mismatch too.
        TRequest remove;
        remove.Method = "DELETE";
        remove.Key = objectKey;
        Send(remove);
        Fail(what, "sunucudaki nesnenin boyutu (" + std::to_string(reply.ContentLength) +
                       " bayt) dosyanınkiyle (" + std::to_string(size) + " bayt) aynı değil; nesne silindi");
    }
}

void TS3Transport::PutSingle(const fs::path& AFile, uint64_t ASize, const std::string& AObjectKey,
                             const TTransferControl& AControl) {
    TRequest request;
    request.Method = "PUT";
    request.Key = AObjectKey;
    request.File = &AFile;
    request.Length = ASize;
    request.Control = &AControl;
    request.PayloadHash = kUnsignedPayload;
    // With checksums on, the file is read twice: once here for the digests and once while sending.
    // The server can then reject a body that differs from what was hashed.
    if (FDestination.Checksums) {
        const TDigests digests = DigestRange(AFile, 0, ASize, AControl);
        request.PayloadHash = digests.Sha256;
        request.ContentMd5 = digests.Md5;
    }
    const TReply reply = Send(request);
    if (!reply.Ok()) {
        throw TTransferError(Problem(reply));
    }
}

void TS3Transport::PutMultipart(const fs::path& AFile, uint64_t ASize, uint64_t APartSize,
                                const std::string& AObjectKey, const TTransferControl& AControl) {
    TRequest create;
    create.Method = "POST";
    create.Key = AObjectKey;
    // The parameter has no value but keeps its "=", because the canonical query of SigV4 is
    // written that way and libcurl signs the text as it stands.
    create.Query = "uploads=";
    create.Control = &AControl;
    const TReply created = Send(create);
    const std::string uploadId = XmlField(created.Body, "UploadId");
    // A success without an UploadId is treated as a failure, since neither the parts nor an abort
    // could name the upload.
    if (!created.Ok() || uploadId.empty()) {
        throw TTransferError(created.Ok()
                                 ? "S3 sunucusu parçalı yüklemeyi başlatmadı (yanıtında UploadId yok)"
                                 : Problem(created));
    }
    // From here the server holds an open upload, so every exception, a cancel included, must pass
    // through the handler that aborts or records it.
    try {
        const std::vector<std::string> etags =
            UploadParts(AFile, ASize, APartSize, AObjectKey, uploadId, AControl);
        std::string parts = "<CompleteMultipartUpload>";
        // Parts are numbered from 1 and listed in rising order, as S3 requires, so etags[0]
        // belongs to part 1. An ampersand is escaped to keep the XML valid.
        for (size_t i = 0; i < etags.size(); ++i) {
            parts += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" +
                     StringReplaceAll(etags[i], "&", "&amp;") + "</ETag></Part>";
        }
        parts += "</CompleteMultipartUpload>";
        TRequest complete;
        complete.Method = "POST";
        complete.Key = AObjectKey;
        complete.Query = "uploadId=" + UriEncode(uploadId, false);
        // Only a view is stored; parts must stay unchanged until Send has returned.
        complete.Memory = parts;
        complete.ContentType = "application/xml";
        complete.Control = &AControl;
        const TReply reply = Send(complete);
        // S3 may answer 200 and still report an error in the body.
        if (!reply.Ok() || reply.Body.find("<Error>") != std::string::npos) {
            throw TTransferError("parçalar birleştirilemedi: " + Problem(reply));
        }
    } catch (...) {
        // The abort runs without the caller's control, so a cancelled upload can still be cleaned
        // up. If the server does not confirm it, the upload is noted for a later Put or Test.
        if (!AbortUpload(AObjectKey, uploadId, FOptions.Tries)) {
            RecordOpenUpload(AObjectKey, uploadId);
        }
        throw;
    }
}

std::vector<std::string> TS3Transport::UploadParts(const fs::path& AFile, uint64_t ASize, uint64_t APartSize,
                                                   const std::string& AObjectKey,
                                                   const std::string& AUploadId,
                                                   const TTransferControl& AControl) const {
    // Rounded up so that the tail gets its own part: 20 MiB in parts of 8 MiB makes 3. With
    // Parallel at 4, only 3 workers are started; with Parallel at 0, there is still one.
    const uint64_t count = (ASize + APartSize - 1) / APartSize;
    const auto workers = static_cast<size_t>(std::min<uint64_t>(std::max(1, FOptions.Parallel), count));
    // Sized in advance; each part number belongs to one worker, so each element is written by one
    // thread and needs no lock.
    std::vector<std::string> etags(count);

    // A few parts on the way at once, each streamed from the file by a worker
    // of its own (digests included), so hashing, sending and the server's
    // checks overlap. The caller's control is asked, and progress reported,
    // on the calling thread only; the workers follow flags it sets.
    struct TShared {
        // Guards Running and Error. The flags and counters below are atomic because workers read
        // them in the middle of a transfer without taking the lock.
        std::mutex Mutex;
        std::condition_variable Changed;
        size_t Running = 0;
        std::exception_ptr Error; // the first failure
        // Cancel carries the caller's wish and Stop a failure on this side. The workers treat both
        // as a cancel, but Error keeps what came first.
        std::atomic<bool> Cancel{false};
        std::atomic<bool> Pause{false};
        std::atomic<bool> Stop{false};
        std::atomic<uint64_t> Next{1};
        std::atomic<uint64_t> Done{0};             // bytes of the parts finished
        std::vector<std::atomic<uint64_t>> Moving; // bytes of each worker's part on the way
        explicit TShared(size_t AWorkers) : Moving(AWorkers) {}
    } shared(workers);

    auto work = [&](size_t ASlot) {
        // Each worker has its own control, which reads only the shared flags and writes only its
        // own slot in Moving. It lives as long as the requests that point to it.
        TTransferControl control;
        control.Cancelled = [&shared] { return shared.Cancel.load() || shared.Stop.load(); };
        control.Paused = [&shared] { return shared.Pause.load(); };
        control.Progress = [&shared, ASlot](uint64_t ADone) { shared.Moving[ASlot] = ADone; };
        if (AControl.BytesPerSecond > 0) {
            // The limit is for the whole upload, so each worker gets its share: 10000000 with 4
            // workers is 2500000 each. At least 1, because 0 would mean no limit.
            control.BytesPerSecond = std::max<uint64_t>(1, AControl.BytesPerSecond / workers);
        }
        try {
            // The atomic increment gives each number to one worker only. Workers that find no part
            // left push Next past count, which does no harm.
            for (uint64_t number = shared.Next++; number <= count && !shared.Stop; number = shared.Next++) {
                TRequest part;
                part.Method = "PUT";
                part.Key = AObjectKey;
                part.Query =
                    "partNumber=" + std::to_string(number) + "&uploadId=" + UriEncode(AUploadId, false);
                part.File = &AFile;
                // With 20 MiB in parts of 8 MiB, part 3 starts at 16 MiB and is 4 MiB long.
                part.Offset = (number - 1) * APartSize;
                part.Length = std::min(APartSize, ASize - part.Offset);
                part.Control = &control;
                part.PayloadHash = kUnsignedPayload;
                if (FDestination.Checksums) {
                    // Read once for the digests, then streamed: the server
                    // checks what arrived against what the file held.
                    const TDigests digests = DigestRange(AFile, part.Offset, part.Length, control);
                    part.PayloadHash = digests.Sha256;
                    part.ContentMd5 = digests.Md5;
                }
                const TReply reply = Send(part);
                if (!reply.Ok()) {
                    throw TTransferError("parça " + std::to_string(number) + "/" + std::to_string(count) +
                                         " gönderilemedi: " + Problem(reply));
                }
                // The final request must name each part's ETag, so a part without one could not be
                // joined.
                if (reply.ETag.empty()) {
                    throw TTransferError("S3 sunucusu parça " + std::to_string(number) +
                                         " için ETag bildirmedi");
                }
                etags[number - 1] = reply.ETag;
                // Cleared before Done grows, so the sum in moved never counts the part twice; a
                // reading taken between the two steps is briefly too low.
                shared.Moving[ASlot] = 0;
                shared.Done += part.Length;
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(shared.Mutex);
            // Setting Stop makes the other workers throw cancels of their own; keeping only the
            // first exception preserves the real cause.
            if (!shared.Error) {
                shared.Error = std::current_exception();
            }
            shared.Stop = true; // the others end their parts as cancelled
        }
        // The worker's last step on both paths. The calling thread leaves its loop only when
        // Running is 0, so a worker that skipped this would hold it there forever.
        std::lock_guard<std::mutex> lock(shared.Mutex);
        --shared.Running;
        shared.Changed.notify_all();
    };

    auto moved = [&shared] {
        uint64_t total = shared.Done;
        for (const auto& moving : shared.Moving) {
            total += moving;
        }
        return total;
    };

    std::vector<std::thread> threads;
    try {
        for (size_t slot = 0; slot < workers; ++slot) {
            {
                // Counted before the thread starts, so a fast worker cannot lower Running before
                // it was raised. If the thread cannot be started, the count is taken back below.
                std::lock_guard<std::mutex> lock(shared.Mutex);
                ++shared.Running;
            }
            try {
                threads.emplace_back(work, slot);
            } catch (...) {
                std::lock_guard<std::mutex> lock(shared.Mutex);
                --shared.Running;
                throw;
            }
        }
        // Declared inside the try block, so an exception releases the lock before the handler
        // joins the workers, which need it to finish.
        std::unique_lock<std::mutex> lock(shared.Mutex);
        while (shared.Running > 0) {
            // Wakes at least every 100 ms to ask the control, even when no worker has ended. A
            // wake without cause does no harm, since Running is tested again.
            shared.Changed.wait_for(lock, std::chrono::milliseconds(100));
            // The caller's callbacks run without the lock, so a slow one does not keep workers
            // from recording their end.
            lock.unlock();
            shared.Pause = AControl.Paused && AControl.Paused();
            if (Cancelled(AControl)) {
                shared.Cancel = true;
            }
            if (AControl.Progress && !shared.Stop) {
                AControl.Progress(moved());
            }
            lock.lock();
        }
    } catch (...) {
        // A thread that could not start, or the caller's progress threw:
        // the workers stop before the failure goes on.
        shared.Stop = true;
        // Every started thread must be joined before the vector is destroyed, or std::thread would
        // end the process; the workers also refer to locals of this function.
        for (auto& thread : threads) {
            thread.join();
        }
        throw;
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // After the joins no worker is left, so Error can be read without the lock. The exception goes
    // on to PutMultipart, which aborts the upload.
    if (shared.Error) {
        std::rethrow_exception(shared.Error);
    }
    // Every part is now in Done and every slot in Moving is 0, so this last report is the file's
    // full size.
    if (AControl.Progress) {
        AControl.Progress(moved());
    }
    return etags;
}

bool TS3Transport::AbortUpload(const std::string& AObjectKey, const std::string& AUploadId,
                               int ATries) const {
    TRequest abort;
    abort.Method = "DELETE";
    abort.Key = AObjectKey;
    abort.Query = "uploadId=" + UriEncode(AUploadId, false);
    abort.Tries = ATries;
    try {
        const TReply reply = Send(abort);
        // An upload that the server no longer knows is as good as aborted, so it counts as done
        // and is not recorded again.
        return reply.Ok() || (reply.Code == CURLE_OK && reply.ErrorCode() == "NoSuchUpload");
    } catch (const std::exception&) {
        return false;
    }
}

fs::path TS3Transport::OpenUploadsFile() const {
    const fs::path folder =
        FOptions.StateFolder.empty() ? PathFromUtf8(GetAppPath("Config\\Temp")) : FOptions.StateFolder;
    // Each pair of endpoint and bucket has its own file, and the line break keeps the two texts
    // from running together. Eight bytes of the digest give 16 hex digits for the name.
    const auto digest = platform::Sha256(Trim(FDestination.Endpoint) + "\n" + FDestination.Bucket);
    return folder / ("s3-open-uploads-" + Hex(digest.data(), 8) + ".txt");
}

void TS3Transport::RecordOpenUpload(const std::string& AObjectKey, const std::string& AUploadId) const {
    try {
        // Held across the read and the write, so two failing uploads in this process cannot
        // overwrite each other's entries.
        std::lock_guard<std::mutex> lock(OpenUploadsMutex());
        const fs::path file = OpenUploadsFile();
        std::vector<TOpenUpload> uploads = ReadOpenUploads(file);
        uploads.push_back({FDestination.Bucket, AObjectKey, AUploadId});
        WriteOpenUploads(file, uploads);
    } catch (const std::exception&) {
        // The upload's own failure is what the caller reports.
    }
}

void TS3Transport::AbortRecordedUploads() const {
    try {
        std::lock_guard<std::mutex> lock(OpenUploadsMutex());
        const fs::path file = OpenUploadsFile();
        std::error_code error;
        if (!fs::exists(file, error)) {
            return;
        }
        std::vector<TOpenUpload> left;
        for (const TOpenUpload& upload : ReadOpenUploads(file)) {
            // The abort is sent to this destination's bucket, so an entry for another one is kept.
            // One try for each entry keeps an unreachable server from holding up the new upload
            // for long.
            if (upload.Bucket != FDestination.Bucket || !AbortUpload(upload.Key, upload.UploadId, 1)) {
                left.push_back(upload);
            }
        }
        // Only what could not be aborted is written back; an empty list removes the file.
        WriteOpenUploads(file, left);
    } catch (const std::exception&) {
        // Tried again at the next upload; this one goes on.
    }
}

// ---- download, listing, removal, test

void TS3Transport::Get(const std::string& AKey, const fs::path& ALocalFile,
                       const TTransferControl& AControl) {
    const std::string what = "Dosya S3'ten alınamadı (" + Location(AKey) + ")";
    // The download goes to a name beside the target, so the rename stays in one folder and an
    // existing file is replaced only after a complete reply.
    fs::path partial = ALocalFile;
    partial += ".part";
    TRequest request;
    request.Key = ObjectKey(AKey);
    request.Download = &partial;
    request.Control = &AControl;
    std::error_code error;
    try {
        const TReply reply = Send(request);
        if (!reply.Ok()) {
            throw TTransferError(reply.ErrorCode() == "NoSuchKey" ? "nesne bulunamadı" : Problem(reply));
        }
        fs::rename(partial, ALocalFile, error);
        if (error) {
            throw TTransferError("dosya yerine konamadı: " + PathToUtf8(ALocalFile) + ": " + error.message());
        }
    } catch (const TTransferCancelled&) {
        // Whatever had arrived is removed, and the cancel goes on without being worded as a
        // failure.
        fs::remove(partial, error);
        throw;
    } catch (const TTransferError& e) {
        fs::remove(partial, error);
        Fail(what, e.what());
    }
}

std::vector<TRemoteObject> TS3Transport::List(const std::string& AKeyPrefix) {
    const std::string prefix = TrimSlashes(FDestination.Prefix);
    const std::string strip = prefix.empty() ? std::string() : prefix + "/";
    // With the prefix "backups" and the argument "db/", the server is asked for "backups/db/". The
    // returned keys lose only "backups/", so they can be given back to Get and Remove.
    const std::string full = strip + AKeyPrefix;
    std::vector<TRemoteObject> objects;
    std::string token;
    // One request for each page; the token from one reply asks for the next page.
    for (;;) {
        TRequest request;
        // Parameters in byte order: libcurl signs the query as it stands.
        if (!token.empty()) {
            request.Query = "continuation-token=" + UriEncode(token, false) + "&";
        }
        request.Query += "list-type=2";
        if (FOptions.ListPageSize > 0) {
            request.Query += "&max-keys=" + std::to_string(FOptions.ListPageSize);
        }
        if (!full.empty()) {
            // Slashes are encoded as well here, because a query value in SigV4's canonical form
            // has them as "%2F".
            request.Query += "&prefix=" + UriEncode(full, false);
        }
        const TReply reply = Send(request);
        if (!reply.Ok()) {
            Fail("S3'teki dosyalar listelenemedi (" + DestinationLocationText(FDestination) + ")",
                 Problem(reply));
        }
        size_t from = 0;
        std::string contents;
        // The position moves past each element, so the loop ends when the page has no more
        // entries.
        while (XmlNext(reply.Body, "Contents", from, contents, false)) {
            // The element's own text, not decoded yet: Key and Size are read from it.
            const std::string key = XmlField(contents, "Key");
            int64_t size = 0;
            TryStrToInt64(XmlField(contents, "Size"), size);
            if (StartsWith(key, strip)) {
                objects.push_back({key.substr(strip.size()), size});
            }
        }
        token = XmlField(reply.Body, "NextContinuationToken");
        // A missing token ends the listing even if the server says that more follows, since a
        // request without one would fetch the first page again.
        if (XmlField(reply.Body, "IsTruncated") != "true" || token.empty()) {
            break;
        }
    }
    return objects;
}

void TS3Transport::Remove(const std::string& AKey) {
    TRequest request;
    request.Method = "DELETE";
    request.Key = ObjectKey(AKey);
    const TReply reply = Send(request);
    // An object that is already gone counts as removed, whether the server answers with success or
    // with NoSuchKey.
    if (!reply.Ok() && !(reply.Code == CURLE_OK && reply.ErrorCode() == "NoSuchKey")) {
        Fail("S3'teki dosya silinemedi (" + Location(AKey) + ")", Problem(reply));
    }
}

void TS3Transport::Test() {
    const std::string what = "S3 hedefi denenemedi (" + DestinationLocationText(FDestination) + ")";
    AbortRecordedUploads();
    const std::string key = ObjectKey("kestrivo-test-" + platform::NewGuidString().substr(1, 8) + ".txt");
    const std::string content = "Kestrivo hedef denemesi\n";

    TRequest put;
    put.Method = "PUT";
    put.Key = key;
    // No payload hash is given, so SendOnce works it out from this text. The view needs content to
    // stay alive until the request is done.
    put.Memory = content;
    put.ContentType = "text/plain";
    if (FDestination.Checksums) {
        const auto md5 = platform::Md5(content);
        put.ContentMd5 =
            EncodeBase64Lines(std::string_view(reinterpret_cast<const char*>(md5.data()), md5.size()));
    }
    TReply reply = Send(put);
    if (!reply.Ok()) {
        Fail(what, "deneme dosyası yazılamadı: " + Problem(reply));
    }
    TRequest get;
    get.Key = key;
    // Without a Download file the body is collected in memory, where it can be compared with what
    // was written.
    reply = Send(get);
    // Prepared before the reply is judged, because both failure paths below also try to delete the
    // test object.
    TRequest remove;
    remove.Method = "DELETE";
    remove.Key = key;
    if (!reply.Ok()) {
        Send(remove);
        Fail(what, "deneme dosyası yazıldı ama geri okunamadı: " + Problem(reply));
    }
    if (reply.Body != content) {
        Send(remove);
        Fail(what, "geri okunan deneme dosyası yazılanla aynı değil");
    }
    // Deleting is part of the test: a key that may write and read but not delete makes the
    // destination fail.
    reply = Send(remove);
    if (!reply.Ok()) {
        Fail(what, "deneme dosyası silinemedi (silme izni yok mu?): " + Problem(reply));
    }
}
