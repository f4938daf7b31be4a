/*
 * Encrypts and decrypts streams, byte strings and files in the age v1 format, for X25519 keys or a
 * passphrase. A random file key is wrapped into header stanzas; from it come the key that
 * authenticates the header and, with a random nonce, the key that seals the payload in numbered
 * chunks. Reading runs in the same order on one stream: parse the header, unwrap the file key,
 * check the header's MAC, then open the chunks. The file functions work in a ".part" file that is
 * renamed when everything has succeeded. Failures are raised as exceptions carrying user-facing
 * text.
 */
#include "security/AgeFormat.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/AtomicFile.h"
#include "platform/Crypto.h"
#include "platform/Sha256.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <istream>
#include <ostream>
#include <sstream>
#include <system_error>

namespace {

using platform::TChaChaPoly;
using platform::TKey32;

const char* const kIntro = "age-encryption.org/v1";
// The two labels are mixed into key derivation, the first as HKDF info and the second in front of
// the scrypt salt. Changing either makes existing files impossible to open.
const char* const kX25519Label = "age-encryption.org/v1/X25519";
const char* const kScryptLabel = "age-encryption.org/v1/scrypt";
// Both prefixes must stay lower case, because Bech32Decode compares them with lower-cased text.
const char* const kRecipientPrefix = "age";
const char* const kIdentityPrefix = "age-secret-key-";
constexpr size_t kFileKeySize = 16;
constexpr size_t kPayloadNonceSize = 16;
constexpr size_t kSealedChunkSize = kAgeChunkSize + TChaChaPoly::kTagSize;
// A header is a few short lines; anything far longer is not one of ours or
// age's, and is not read into memory.
constexpr size_t kMaxHeaderSize = 64 * 1024;
// Limits a single line, so a large file with no line breaks is refused after about 4 KB.
constexpr size_t kMaxLineSize = 4096;

const char* const kNotAgeText = "Dosya age biçiminde şifrelenmiş değil";
const char* const kBadHeaderText = "Şifreli dosyanın başlığı bozuk";
const char* const kHeaderMacText = "Şifreli dosyanın başlığı doğrulanamadı: dosya bozuk veya değiştirilmiş";
const char* const kWrongPassphraseText = "Şifreleme parolası yanlış";
const char* const kNoMatchingKeyText = "Anahtar bu dosyayı açmıyor: dosya başka bir anahtarla şifrelenmiş";
const char* const kNeedPassphraseText = "Bu dosya parolayla şifrelenmiş: parola gerekli";
const char* const kCutText = "Şifreli dosya eksik: sonu kesilmiş";
const char* const kTrailingText =
    "Şifreli dosyanın sonunda fazladan veri var: dosya bozuk veya değiştirilmiş";

// Being noreturn lets FileKeyOf end in a call to this without a return statement.
[[noreturn]] void Fail(const std::string& AText) {
    throw EKestrivoError(AText);
}

// --- Base64 without padding, the header's form; decoding refuses any other
// spelling of the same bytes, as age does.

const char* const kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters; a rest of one byte gives two and a rest of two gives three,
// with no "=" added. 16 bytes give 20 + 2 = 22 characters and 32 bytes give 40 + 3 = 43, which is
// also what the reserve formula yields.
std::string EncodeBase64Raw(std::string_view ABytes) {
    std::string text;
    text.reserve((ABytes.size() * 4 + 2) / 3);
    size_t i = 0;
    for (; i + 3 <= ABytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(ABytes[i]) << 16) |
                           (static_cast<unsigned char>(ABytes[i + 1]) << 8) |
                           static_cast<unsigned char>(ABytes[i + 2]);
        text += kBase64[(v >> 18) & 63];
        text += kBase64[(v >> 12) & 63];
        text += kBase64[(v >> 6) & 63];
        text += kBase64[v & 63];
    }
    const size_t rest = ABytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(ABytes[i]) << 16;
        if (rest == 2) {
            v |= static_cast<unsigned char>(ABytes[i + 1]) << 8;
        }
        text += kBase64[(v >> 18) & 63];
        text += kBase64[(v >> 12) & 63];
        if (rest == 2) {
            text += kBase64[(v >> 6) & 63];
        }
    }
    return text;
}

std::optional<std::string> DecodeBase64Raw(std::string_view AText) {
    // One leftover character carries 6 bits, too few for a byte, so no encoder produces this
    // length.
    if (AText.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : AText) {
        // strchr also matches the terminating zero of the alphabet, so a NUL in the text has to be
        // excluded first.
        const char* at = c != '\0' ? std::strchr(kBase64, c) : nullptr;
        if (at == nullptr) {
            return std::nullopt;
        }
        // Old bits run off the top of the unsigned buffer; that is harmless, as at most the low 12
        // are still needed.
        buffer = (buffer << 6) | static_cast<unsigned>(at - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // "QQ" decodes to the byte 0x41 with four zero bits left over. "QR" would give the same byte
    // but leaves 0001, so it is refused and each byte string keeps a single spelling.
    if ((buffer & ((1u << bits) - 1)) != 0) {
        return std::nullopt; // bits past the last byte must be zero
    }
    return bytes;
}

// --- Bech32 (BIP 173) without its length limit, the form of age's keys.

const char* const kBech32 = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Keeps a 30-bit remainder: the top 5 bits are taken out, the rest moves up by 5 to admit the next
// value, and each bit taken out folds in its generator. The encoder chooses its checksum so that
// the complete sequence leaves exactly 1, which is what the decoder tests.
uint32_t Bech32Polymod(const std::vector<uint8_t>& AValues) {
    static const uint32_t kGenerator[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    uint32_t checksum = 1;
    for (uint8_t v : AValues) {
        const uint32_t top = checksum >> 25;
        checksum = ((checksum & 0x1ffffff) << 5) ^ v;
        for (int i = 0; i < 5; ++i) {
            if ((top >> i) & 1) {
                checksum ^= kGenerator[i];
            }
        }
    }
    return checksum;
}

// Puts the prefix under the checksum as the high 3 bits of each character, a zero, then the low 5
// bits of each. "age" becomes 3 3 3 0 1 7 5.
std::vector<uint8_t> Bech32HrpExpand(std::string_view AHrp) {
    std::vector<uint8_t> values;
    for (char c : AHrp) {
        values.push_back(static_cast<uint8_t>(static_cast<unsigned char>(c) >> 5));
    }
    values.push_back(0);
    for (char c : AHrp) {
        values.push_back(static_cast<uint8_t>(static_cast<unsigned char>(c) & 31));
    }
    return values;
}

// Regroups bytes into 5-bit symbols, then adds prefix, separator and checksum. 32 bytes are 256
// bits: 51 symbols and one bit over, which is padded with four zeros into a 52nd. With six
// checksum symbols, an "age" key comes to 3 + 1 + 58 = 62 characters.
std::string Bech32Encode(std::string_view AHrp, std::string_view ABytes, bool AUpper) {
    std::vector<uint8_t> data;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : ABytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            data.push_back(static_cast<uint8_t>((buffer >> bits) & 31));
        }
    }
    if (bits > 0) {
        data.push_back(static_cast<uint8_t>((buffer << (5 - bits)) & 31));
    }
    std::vector<uint8_t> values = Bech32HrpExpand(AHrp);
    values.insert(values.end(), data.begin(), data.end());
    // Six zeros hold the place of the checksum while it is computed.
    values.insert(values.end(), 6, 0);
    const uint32_t checksum = Bech32Polymod(values) ^ 1;
    std::string text(AHrp);
    text += '1';
    for (uint8_t d : data) {
        text += kBech32[d];
    }
    for (int i = 0; i < 6; ++i) {
        text += kBech32[(checksum >> (5 * (5 - i))) & 31];
    }
    // Upper case is applied last, since the checksum is taken over the lower-case prefix.
    return AUpper ? AsciiUpperCase(text) : text;
}

// The bytes of a Bech32 text with the expected prefix (compared without
// regard to case; mixed case refused); nullopt when it is not one.
std::optional<std::string> Bech32Decode(std::string_view AText, std::string_view AHrp) {
    if (AsciiLowerCase(AText) != AText && AsciiUpperCase(AText) != AText) {
        return std::nullopt;
    }
    const std::string text = AsciiLowerCase(AText);
    // The last "1" is the separator: the data alphabet has no "1", while a prefix may contain one.
    const size_t separator = text.rfind('1');
    // At least six characters must follow the separator, so that removing the checksum below
    // cannot go under zero.
    if (separator == std::string::npos || separator + 7 > text.size() || text.substr(0, separator) != AHrp) {
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    for (size_t i = separator + 1; i < text.size(); ++i) {
        const char* at = std::strchr(kBech32, text[i]);
        if (text[i] == '\0' || at == nullptr) {
            return std::nullopt;
        }
        data.push_back(static_cast<uint8_t>(at - kBech32));
    }
    std::vector<uint8_t> values = Bech32HrpExpand(AHrp);
    values.insert(values.end(), data.begin(), data.end());
    if (Bech32Polymod(values) != 1) {
        return std::nullopt;
    }
    // The checksum has done its work; what remains is the data symbols.
    data.resize(data.size() - 6);
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (uint8_t d : data) {
        buffer = (buffer << 5) | d;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // Five or more spare bits would mean a needless extra symbol, and set padding bits would mean
    // a second spelling of the same key. A 32-byte key has 52 symbols, or 260 bits, which leaves 4
    // bits that must be zero.
    if (bits >= 5 || (buffer & ((1u << bits) - 1)) != 0) {
        return std::nullopt;
    }
    return bytes;
}

// Copies a full key's worth without looking at the length, so callers must have made sure of 32
// bytes first.
TKey32 KeyOf(std::string_view ABytes) {
    TKey32 key{};
    std::memcpy(key.data(), ABytes.data(), key.size());
    return key;
}

// The result is a view into the key, not a copy. It must not outlive the key, and it has to be
// used before the key is wiped.
std::string_view BytesOf(const TKey32& AKey) {
    return {reinterpret_cast<const char*>(AKey.data()), AKey.size()};
}

// HKDF-SHA256 with a 32-byte result. The info text keeps keys drawn from the same secret apart, as
// with "header" and "payload".
TKey32 DerivedKey(std::string_view AKey, std::string_view ASalt, std::string_view AInfo) {
    const std::string bytes = platform::HkdfSha256(AKey, ASalt, AInfo, 32);
    return KeyOf(bytes);
}

// Accepts surrounding blanks and either letter case, as long as the case is not mixed; gives
// nullopt for anything but a 32-byte key.
std::optional<TKey32> SecretOfIdentity(const std::string& AIdentity) {
    std::optional<std::string> bytes = Bech32Decode(Trim(AIdentity), kIdentityPrefix);
    if (!bytes || bytes->size() != 32) {
        return std::nullopt;
    }
    return KeyOf(*bytes);
}

std::optional<TKey32> PublicOfRecipient(const std::string& ARecipient) {
    std::optional<std::string> bytes = Bech32Decode(Trim(ARecipient), kRecipientPrefix);
    // Stricter than for identities: the last test fails if the text has upper-case letters or
    // blanks around it, so a recipient has to be given in its exact lower-case form.
    if (!bytes || bytes->size() != 32 || AsciiLowerCase(ARecipient) != Trim(ARecipient)) {
        return std::nullopt;
    }
    return KeyOf(*bytes);
}

// Gathers the differences of all bytes instead of stopping at the first, so the running time does
// not tell how many leading bytes of a MAC were right.
bool SameBytes(const unsigned char* A, const unsigned char* B, size_t ASize) {
    unsigned char difference = 0;
    for (size_t i = 0; i < ASize; ++i) {
        difference |= static_cast<unsigned char>(A[i] ^ B[i]);
    }
    return difference == 0;
}

// --- The header.

struct TStanza {
    std::vector<std::string> Args; // the type first
    // Raw bytes; the Base64 form exists only in the header text.
    std::string Body;
};

struct THeader {
    std::vector<TStanza> Stanzas;
    // Kept exactly as read, because the MAC is computed over the text and not over the parsed
    // stanzas.
    std::string MacInput; // the header's text up to and including "---"
    std::string Mac;
};

// The wrapped file key (16 bytes in, 32 out) under a key and the zero nonce.
std::string WrapFileKey(const TKey32& AKey, std::string_view AFileKey) {
    // A fixed nonce is acceptable only because a wrap key seals a single file key: X25519Stanza
    // derives it from a new ephemeral secret and ScryptStanza from a new salt. Reusing a wrap key
    // would break that.
    static const unsigned char kZeroNonce[TChaChaPoly::kNonceSize] = {};
    std::string body(AFileKey.size() + TChaChaPoly::kTagSize, '\0');
    TChaChaPoly(AKey).Seal(kZeroNonce, reinterpret_cast<const unsigned char*>(AFileKey.data()),
                           AFileKey.size(), reinterpret_cast<unsigned char*>(body.data()));
    return body;
}

// Gives nullopt both for a wrong key and for a damaged body, as the authentication tag cannot tell
// them apart. The caller decides what that means.
std::optional<std::string> UnwrapFileKey(const TKey32& AKey, std::string_view ABody) {
    static const unsigned char kZeroNonce[TChaChaPoly::kNonceSize] = {};
    // Must come before Open, which writes the body's size less the tag into a 16-byte buffer.
    if (ABody.size() != kFileKeySize + TChaChaPoly::kTagSize) {
        return std::nullopt;
    }
    std::string fileKey(kFileKeySize, '\0');
    if (!TChaChaPoly(AKey).Open(kZeroNonce, reinterpret_cast<const unsigned char*>(ABody.data()),
                                ABody.size(), reinterpret_cast<unsigned char*>(fileKey.data()))) {
        return std::nullopt;
    }
    return fileKey;
}

// Makes a one-time key pair, combines its secret with the recipient's public key, and derives the
// wrap key from the result. The ephemeral public key travels in the stanza as the share, from
// which the recipient's own secret reaches the same shared value.
TStanza X25519Stanza(const std::string& ARecipient, std::string_view AFileKey) {
    std::optional<TKey32> recipient = PublicOfRecipient(ARecipient);
    if (!recipient) {
        Fail("Geçersiz alıcı anahtarı: " + ARecipient);
    }
    TKey32 ephemeral = platform::X25519NewSecret();
    const TKey32 share = platform::X25519PublicOf(ephemeral);
    TKey32 shared = platform::X25519Shared(ephemeral, *recipient);
    platform::WipeBytes(ephemeral.data(), ephemeral.size());
    // The share comes first, then the recipient; FileKeyOf builds the salt in the same order and
    // would derive another key otherwise.
    const std::string salt = std::string(BytesOf(share)) + std::string(BytesOf(*recipient));
    TKey32 wrapKey = DerivedKey(BytesOf(shared), salt, kX25519Label);
    platform::WipeBytes(shared.data(), shared.size());
    TStanza stanza{{"X25519", EncodeBase64Raw(BytesOf(share))}, WrapFileKey(wrapKey, AFileKey)};
    platform::WipeBytes(wrapKey.data(), wrapKey.size());
    return stanza;
}

TStanza ScryptStanza(const std::string& APassphrase, int ALogN, std::string_view AFileKey) {
    // The upper limit is the one FileKeyOf applies when reading, so no file is written here that
    // it would refuse for its cost. The cost doubles with each step of ALogN.
    if (ALogN < 1 || ALogN > kAgeMaxScryptLogN) {
        Fail("Geçersiz scrypt çalışma katsayısı");
    }
    std::string salt(16, '\0');
    platform::RandomBytes(reinterpret_cast<unsigned char*>(salt.data()), salt.size());
    TKey32 wrapKey = platform::Scrypt(APassphrase, std::string(kScryptLabel) + salt, ALogN);
    // Salt and work factor are stored in the clear because the reader needs both to repeat the
    // derivation.
    TStanza stanza{{"scrypt", EncodeBase64Raw(salt), std::to_string(ALogN)}, WrapFileKey(wrapKey, AFileKey)};
    platform::WipeBytes(wrapKey.data(), wrapKey.size());
    return stanza;
}

// ReadHeader takes the first body line under 64 characters as the end of the body, so the closing
// short line must be written even when it is empty. A wrapped file key is 32 bytes, or 43
// characters, and fits on one line.
std::string StanzaText(const TStanza& AStanza) {
    std::string text = "->";
    for (const std::string& arg : AStanza.Args) {
        text += ' ';
        text += arg;
    }
    text += '\n';
    // Lines of 64 columns; the last one shorter, empty when the body fills
    // its lines exactly.
    const std::string body = EncodeBase64Raw(AStanza.Body);
    size_t at = 0;
    for (; body.size() - at >= 64; at += 64) {
        text += body.substr(at, 64);
        text += '\n';
    }
    text += body.substr(at);
    text += '\n';
    return text;
}

// One header line without its "\n"; raises when the stream ends before it.
std::string ReadLine(std::istream& AIn, size_t& AHeaderSize) {
    std::string line;
    for (;;) {
        // Reading byte by byte leaves the stream just behind the newline; after the header's last
        // line that is where the payload's nonce begins.
        const int c = AIn.get();
        if (c == std::char_traits<char>::eof()) {
            if (AIn.bad()) {
                Fail("Şifreli dosya okunamadı");
            }
            // A stream with no bytes at all is reported as not being this format; one that stops
            // later counts as a broken header.
            Fail(AHeaderSize == 0 && line.empty() ? kNotAgeText : kBadHeaderText);
        }
        if (c == '\n') {
            break;
        }
        line += static_cast<char>(c);
        if (line.size() > kMaxLineSize || ++AHeaderSize > kMaxHeaderSize) {
            // The total is no larger than the line only while the first line is being read. There
            // a line of 4097 characters meets a count of 4096, so the file is not age. On the
            // second line the 22 bytes of the intro are counted as well, and the header is called
            // broken.
            Fail(AHeaderSize <= line.size() ? kNotAgeText : kBadHeaderText);
        }
    }
    ++AHeaderSize;
    return line;
}

bool IsArgument(std::string_view AText) {
    if (AText.empty()) {
        return false;
    }
    for (char c : AText) {
        // Where char is signed, bytes above 0x7F are negative and are caught by the lower bound;
        // where it is unsigned, the upper bound catches them.
        if (c < 0x21 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// Parses the intro, then stanzas until the "--- " line, and collects the text for the MAC along
// the way. The MAC is not checked here, as its key comes from the file key, which is still
// wrapped; ReadPayload does that.
THeader ReadHeader(std::istream& AIn) {
    size_t size = 0;
    THeader header;
    const std::string intro = ReadLine(AIn, size);
    if (intro != kIntro) {
        Fail(kNotAgeText);
    }
    std::string text = intro + "\n";
    for (;;) {
        const std::string line = ReadLine(AIn, size);
        if (StartsWith(line, "--- ")) {
            // The MAC covers the three dashes but neither the space nor the MAC text after them.
            header.MacInput = text + "---";
            std::optional<std::string> mac = DecodeBase64Raw(line.substr(4));
            if (!mac || mac->size() != 32) {
                Fail(kBadHeaderText);
            }
            header.Mac = *mac;
            break;
        }
        if (!StartsWith(line, "-> ")) {
            Fail(kBadHeaderText);
        }
        text += line + "\n";
        TStanza stanza;
        stanza.Args = SplitString(line.substr(3), " ");
        for (const std::string& arg : stanza.Args) {
            if (!IsArgument(arg)) {
                Fail(kBadHeaderText);
            }
        }
        for (;;) {
            const std::string bodyLine = ReadLine(AIn, size);
            text += bodyLine + "\n";
            std::optional<std::string> bytes = DecodeBase64Raw(bodyLine);
            // A full line of 64 characters decodes to exactly 48 bytes, so lines can be decoded
            // separately and their bytes joined.
            if (bodyLine.size() > 64 || !bytes) {
                Fail(kBadHeaderText);
            }
            stanza.Body += *bytes;
            if (bodyLine.size() < 64) {
                break;
            }
        }
        header.Stanzas.push_back(std::move(stanza));
    }
    if (header.Stanzas.empty()) {
        Fail(kBadHeaderText);
    }
    return header;
}

bool IsWorkFactor(const std::string& AText, int& ALogN) {
    // Two digits at most keep stoi from overflowing, and refusing a leading zero leaves one
    // spelling per number. "18" passes; "08", "0" and "100" do not.
    if (AText.empty() || AText.size() > 2 || AText[0] == '0') {
        return false;
    }
    for (char c : AText) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    ALogN = std::stoi(AText);
    return true;
}

// The file key the keys unwrap from the header's stanzas.
std::string FileKeyOf(const THeader& AHeader, const TAgeKeys& AKeys) {
    // The whole list is scanned first, so a scrypt stanza is noticed wherever it stands among
    // others.
    bool sawScrypt = false;
    for (const TStanza& stanza : AHeader.Stanzas) {
        if (!stanza.Args.empty() && stanza.Args[0] == "scrypt") {
            sawScrypt = true;
        }
    }
    if (sawScrypt) {
        // A passphrase file has that one stanza, so nobody else can open it.
        if (AHeader.Stanzas.size() != 1) {
            Fail(kBadHeaderText);
        }
        const TStanza& stanza = AHeader.Stanzas[0];
        int logN = 0;
        std::optional<std::string> salt =
            stanza.Args.size() == 3 ? DecodeBase64Raw(stanza.Args[1]) : std::nullopt;
        // The form is checked before the passphrase is asked for, so a broken header is not
        // reported as a missing passphrase.
        if (!salt || salt->size() != 16 || !IsWorkFactor(stanza.Args[2], logN) ||
            stanza.Body.size() != kFileKeySize + TChaChaPoly::kTagSize) {
            Fail(kBadHeaderText);
        }
        if (!AKeys.Passphrase) {
            Fail(kNeedPassphraseText);
        }
        // Must precede the Scrypt call: the work factor comes from a header that is not yet
        // authenticated, and it sets how much time and memory the derivation takes.
        if (logN > kAgeMaxScryptLogN) {
            Fail("Şifreli dosyanın parola çalışma katsayısı çok yüksek (" + stanza.Args[2] + ")");
        }
        TKey32 wrapKey = platform::Scrypt(*AKeys.Passphrase, std::string(kScryptLabel) + *salt, logN);
        std::optional<std::string> fileKey = UnwrapFileKey(wrapKey, stanza.Body);
        platform::WipeBytes(wrapKey.data(), wrapKey.size());
        if (!fileKey) {
            Fail(kWrongPassphraseText);
        }
        return *fileKey;
    }
    // The public half is kept alongside because it is part of the salt for every stanza tried.
    std::vector<std::pair<TKey32, TKey32>> identities; // secret, public
    for (const std::string& identity : AKeys.Identities) {
        std::optional<TKey32> secret = SecretOfIdentity(identity);
        if (!secret) {
            Fail("Geçersiz anahtar: age kimliği değil");
        }
        identities.emplace_back(*secret, platform::X25519PublicOf(*secret));
    }
    // A stanza does not say whom it is for, so each identity is tried on each X25519 stanza until
    // a tag verifies. Two identities and three such stanzas mean up to six attempts.
    for (const TStanza& stanza : AHeader.Stanzas) {
        if (stanza.Args.empty() || stanza.Args[0] != "X25519") {
            continue; // another kind of recipient; not ours to open
        }
        std::optional<std::string> share =
            stanza.Args.size() == 2 ? DecodeBase64Raw(stanza.Args[1]) : std::nullopt;
        if (!share || share->size() != 32 || stanza.Body.size() != kFileKeySize + TChaChaPoly::kTagSize) {
            Fail(kBadHeaderText);
        }
        for (auto& [secret, pub] : identities) {
            TKey32 shared;
            try {
                shared = platform::X25519Shared(secret, KeyOf(*share));
            } catch (const std::exception&) {
                Fail(kBadHeaderText); // a share that gives no secret: a forged header
            }
            TKey32 wrapKey = DerivedKey(BytesOf(shared), *share + std::string(BytesOf(pub)), kX25519Label);
            platform::WipeBytes(shared.data(), shared.size());
            std::optional<std::string> fileKey = UnwrapFileKey(wrapKey, stanza.Body);
            platform::WipeBytes(wrapKey.data(), wrapKey.size());
            // A failed unwrap just means this pair does not fit, and the search goes on.
            if (fileKey) {
                for (auto& entry : identities) {
                    platform::WipeBytes(entry.first.data(), entry.first.size());
                }
                return *fileKey;
            }
        }
    }
    for (auto& entry : identities) {
        platform::WipeBytes(entry.first.data(), entry.first.size());
    }
    // With a passphrase but no identities, the user is told that the file needs a key instead of
    // that a key did not match.
    Fail(AKeys.Identities.empty() && AKeys.Passphrase ? "Bu dosya parolayla değil, anahtarla şifrelenmiş"
                                                      : kNoMatchingKeyText);
}

// The STREAM nonce: the chunk's number, big-endian in 11 bytes, and the last
// chunk's flag.
void ChunkNonce(uint64_t ACounter, bool ALast, unsigned char* ANonce) {
    std::memset(ANonce, 0, TChaChaPoly::kNonceSize);
    // The 64-bit counter fills bytes 3 to 10, and bytes 0 to 2 stay zero. Chunk 258 is 0x102,
    // which puts 1 in byte 9 and 2 in byte 10.
    for (int i = 10; i >= 3; --i) {
        ANonce[i] = static_cast<unsigned char>(ACounter & 0xFF);
        ACounter >>= 8;
    }
    ANonce[11] = ALast ? 1 : 0;
}

// Returns less than ASize only when the stream has ended; a real read error raises instead, so it
// cannot pass for the end of the file.
size_t ReadFull(std::istream& AIn, unsigned char* ABuffer, size_t ASize) {
    AIn.read(reinterpret_cast<char*>(ABuffer), static_cast<std::streamsize>(ASize));
    if (AIn.bad()) {
        Fail("Dosya okunamadı");
    }
    return static_cast<size_t>(AIn.gcount());
}

// Looks ahead without consuming, which is how a full chunk at the very end is recognised as the
// last one.
bool AtEnd(std::istream& AIn) {
    const bool end = AIn.peek() == std::char_traits<char>::eof();
    if (AIn.bad()) {
        Fail("Dosya okunamadı");
    }
    return end;
}

using TSink = std::function<void(const unsigned char*, size_t)>;

// Writes the header for the stanzas and the payload of the stream's bytes.
// APlainDigest, when given, takes the plain bytes on the way.
void WriteSealed(std::istream& AIn, std::ostream& AOut, std::string_view AFileKey,
                 const std::vector<TStanza>& AStanzas, platform::Sha256Stream* APlainDigest) {
    std::string header = std::string(kIntro) + "\n";
    for (const TStanza& stanza : AStanzas) {
        header += StanzaText(stanza);
    }
    header += "---";
    // Derived with an empty salt, so a reader holding the file key can check the header before it
    // reads the payload nonce.
    const TKey32 macKey = DerivedKey(AFileKey, {}, "header");
    const TKey32 mac = platform::HmacSha256(BytesOf(macKey), header);
    header += " " + EncodeBase64Raw(BytesOf(mac)) + "\n";

    unsigned char nonce[kPayloadNonceSize];
    platform::RandomBytes(nonce, sizeof(nonce));
    // The nonce follows the header's newline as raw bytes; the reader needs it to derive the
    // payload key again.
    header.append(reinterpret_cast<const char*>(nonce), sizeof(nonce));
    AOut.write(header.data(), static_cast<std::streamsize>(header.size()));

    TKey32 payloadKey = DerivedKey(
        AFileKey, std::string_view(reinterpret_cast<const char*>(nonce), sizeof(nonce)), "payload");
    TChaChaPoly aead(payloadKey);
    platform::WipeBytes(payloadKey.data(), payloadKey.size());
    std::vector<unsigned char> plain(kAgeChunkSize);
    std::vector<unsigned char> sealed(kSealedChunkSize);
    unsigned char chunkNonce[TChaChaPoly::kNonceSize];
    for (uint64_t counter = 0;; ++counter) {
        const size_t got = ReadFull(AIn, plain.data(), plain.size());
        // Input of exactly one chunk size is written as a single chunk flagged last. Empty input
        // still gives one chunk, holding nothing but its tag, so the end is always marked.
        const bool last = got < plain.size() || AtEnd(AIn);
        if (APlainDigest != nullptr) {
            APlainDigest->Add(std::string_view(reinterpret_cast<const char*>(plain.data()), got));
        }
        // The counter gives each chunk its own nonce under this key and ties it to its position,
        // so chunks cannot be reordered unnoticed.
        ChunkNonce(counter, last, chunkNonce);
        aead.Seal(chunkNonce, plain.data(), got, sealed.data());
        AOut.write(reinterpret_cast<const char*>(sealed.data()),
                   static_cast<std::streamsize>(got + TChaChaPoly::kTagSize));
        // Checked for each chunk, so a full disk stops the work early.
        if (!AOut) {
            Fail("Şifreli dosya yazılamadı");
        }
        if (last) {
            break;
        }
    }
    platform::WipeBytes(plain.data(), plain.size());
}

// Checks the header's MAC and hands the payload's plain bytes to the sink
// chunk by chunk, each only once it is authenticated.
void ReadPayload(std::istream& AIn, const THeader& AHeader, std::string_view AFileKey, const TSink& ASink) {
    const TKey32 macKey = DerivedKey(AFileKey, {}, "header");
    const TKey32 mac = platform::HmacSha256(BytesOf(macKey), AHeader.MacInput);
    // The file key has already been unwrapped at this point, so a mismatch points to an altered
    // header and not to a wrong key.
    if (!SameBytes(mac.data(), reinterpret_cast<const unsigned char*>(AHeader.Mac.data()), mac.size())) {
        Fail(kHeaderMacText);
    }
    unsigned char nonce[kPayloadNonceSize];
    if (ReadFull(AIn, nonce, sizeof(nonce)) != sizeof(nonce)) {
        Fail(kCutText);
    }
    TKey32 payloadKey = DerivedKey(
        AFileKey, std::string_view(reinterpret_cast<const char*>(nonce), sizeof(nonce)), "payload");
    TChaChaPoly aead(payloadKey);
    platform::WipeBytes(payloadKey.data(), payloadKey.size());
    std::vector<unsigned char> sealed(kSealedChunkSize);
    std::vector<unsigned char> plain(kAgeChunkSize);
    unsigned char chunkNonce[TChaChaPoly::kNonceSize];
    // The counter starts at 0, but blocks are numbered from 1 for the user.
    const auto damaged = [](uint64_t ACounter) {
        return "Şifreli dosya bozuk veya değiştirilmiş: " + std::to_string(ACounter + 1) +
               ". blok doğrulanamadı";
    };
    for (uint64_t counter = 0;; ++counter) {
        const size_t got = ReadFull(AIn, sealed.data(), sealed.size());
        // Even an empty chunk has its tag. Anything shorter would also make the unsigned
        // subtraction for the sink wrap around.
        if (got < TChaChaPoly::kTagSize) {
            Fail(got == 0 && counter > 0 ? kCutText : damaged(counter));
        }
        // The flag is inferred from where the stream ends, and the tag then confirms or refutes
        // it.
        const bool end = got < sealed.size() || AtEnd(AIn);
        ChunkNonce(counter, end, chunkNonce);
        if (aead.Open(chunkNonce, sealed.data(), got, plain.data())) {
            if (end && got == TChaChaPoly::kTagSize && counter > 0) {
                Fail(damaged(counter)); // only an empty file ends in an empty chunk
            }
            // Earlier chunks have already been delivered when a later one fails, so a caller must
            // discard its output if this function raises.
            ASink(plain.data(), got - TChaChaPoly::kTagSize);
            if (end) {
                break;
            }
            continue;
        }
        // The chunk opens under the other flag: the file ends early, or goes
        // on past its last chunk.
        ChunkNonce(counter, !end, chunkNonce);
        // A file cut right after a full chunk ends in one sealed as not last, which opens with the
        // flag cleared. Data added behind a full-size last chunk gives the opposite case. A cut
        // inside a chunk fits neither flag and is reported as damage.
        if (aead.Open(chunkNonce, sealed.data(), got, plain.data())) {
            Fail(end ? kCutText : kTrailingText);
        }
        Fail(damaged(counter));
    }
    platform::WipeBytes(plain.data(), plain.size());
}

// Must be new for every file, as the header and payload keys are both derived from it.
std::string NewFileKey() {
    std::string fileKey(kFileKeySize, '\0');
    platform::RandomBytes(reinterpret_cast<unsigned char*>(fileKey.data()), fileKey.size());
    return fileKey;
}

// Runs the work on a crypto-less build or a library failure with the
// program's words: what failed, then why.
template <typename F> auto Guarded(const char* AWhat, F&& AWork) {
    try {
        return AWork();
    } catch (const EKestrivoError&) {
        // Errors raised by Fail pass unchanged, so when AgeOpenFile wraps AgeDecrypt in a second
        // Guarded the inner message survives.
        throw;
    } catch (const std::exception& e) {
        throw EKestrivoError::Wrap(AWhat, e);
    }
}

std::string PathText(const std::filesystem::path& APath) {
    return PathToUtf8(APath);
}

std::filesystem::path PartOf(const std::filesystem::path& APath) {
    std::filesystem::path part = APath;
    // Appends to the name without a separator, so "a.age" becomes "a.age.part" in the same
    // directory and the final rename does not cross volumes.
    part += ".part";
    return part;
}

// Used while another exception is being handled; a failed or needless removal must not replace
// that error.
void RemoveQuietly(const std::filesystem::path& APath) {
    std::error_code ignored;
    std::filesystem::remove(APath, ignored);
}

std::ifstream OpenForReading(const std::filesystem::path& APath) {
    std::ifstream in(APath, std::ios::binary);
    if (!in) {
        Fail("Dosya okunamadı: " + PathText(APath));
    }
    return in;
}

// A new owner-only file, open for writing.
std::ofstream CreatePrivate(const std::filesystem::path& APath) {
    // Created with its restricted access before any content exists. The stream then opens and
    // truncates this same file, so its access settings stay in force.
    platform::CreatePrivateFile(APath);
    std::ofstream out(APath, std::ios::binary | std::ios::trunc);
    if (!out) {
        Fail("Dosya yazılamadı: " + PathText(APath));
    }
    return out;
}

// Must be called explicitly, because the stream's destructor swallows a failed final write. The
// fail state also keeps errors from earlier writes.
void CloseWritten(std::ofstream& AOut, const std::filesystem::path& APath) {
    AOut.flush();
    AOut.close();
    if (AOut.fail()) {
        Fail("Dosya yazılamadı: " + PathText(APath));
    }
}

} // namespace

// The secret is written in upper case and the public key in lower case, which makes them easy to
// tell apart and matches the lower case PublicOfRecipient insists on.
TAgeKeyPair AgeNewKeyPair() {
    return Guarded("Anahtar oluşturulamadı", [] {
        TKey32 secret = platform::X25519NewSecret();
        const TKey32 pub = platform::X25519PublicOf(secret);
        TAgeKeyPair pair{Bech32Encode(kIdentityPrefix, BytesOf(secret), true),
                         Bech32Encode(kRecipientPrefix, BytesOf(pub), false)};
        platform::WipeBytes(secret.data(), secret.size());
        return pair;
    });
}

std::string AgeRecipientOf(const std::string& AIdentity) {
    return Guarded("Anahtar okunamadı", [&] {
        std::optional<TKey32> secret = SecretOfIdentity(AIdentity);
        if (!secret) {
            Fail("Geçersiz anahtar: age kimliği değil");
        }
        const TKey32 pub = platform::X25519PublicOf(*secret);
        platform::WipeBytes(secret->data(), secret->size());
        return Bech32Encode(kRecipientPrefix, BytesOf(pub), false);
    });
}

bool AgeIsRecipient(const std::string& ARecipient) {
    return PublicOfRecipient(ARecipient).has_value();
}

// Blank lines and "#" comments are skipped. A single line that is no identity rejects the whole
// text, and so does a text without any identity; duplicates are kept.
std::vector<std::string> AgeIdentitiesInText(std::string_view AText) {
    std::vector<std::string> identities;
    for (const std::string& raw : SplitString(AText, "\n")) {
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (!SecretOfIdentity(line)) {
            Fail("Anahtar dosyası geçersiz: age kimliği olmayan bir satır var");
        }
        identities.push_back(line);
    }
    if (identities.empty()) {
        Fail("Anahtar dosyasında anahtar yok");
    }
    return identities;
}

// AgeIdentitiesInText can read the result back, as both leading lines begin with "#". ACreated
// must therefore be a single line, or its remainder would be taken for an identity. An invalid
// identity raises through AgeRecipientOf.
std::string AgeIdentityFileText(const std::string& AIdentity, const std::string& ACreated) {
    return "# created: " + ACreated + "\n# public key: " + AgeRecipientOf(AIdentity) + "\n" + AIdentity +
           "\n";
}

void AgeEncrypt(std::istream& AIn, std::ostream& AOut, const std::vector<std::string>& ARecipients) {
    Guarded("Şifrelenemedi", [&] {
        if (ARecipients.empty()) {
            Fail("Şifrelenemedi: alıcı anahtarı yok");
        }
        std::string fileKey = NewFileKey();
        // One file key is wrapped separately for each recipient, so any one of them can open the
        // file. All stanzas are built before the first write, so an invalid recipient leaves AOut
        // untouched.
        std::vector<TStanza> stanzas;
        for (const std::string& recipient : ARecipients) {
            stanzas.push_back(X25519Stanza(recipient, fileKey));
        }
        WriteSealed(AIn, AOut, fileKey, stanzas, nullptr);
        platform::WipeBytes(fileKey.data(), fileKey.size());
    });
}

void AgeEncryptWithPassphrase(std::istream& AIn, std::ostream& AOut, const std::string& APassphrase,
                              int ALogN) {
    Guarded("Şifrelenemedi", [&] {
        if (APassphrase.empty()) {
            Fail("Şifreleme parolası boş olamaz");
        }
        std::string fileKey = NewFileKey();
        // This must remain the only stanza: FileKeyOf rejects a header that has a scrypt stanza
        // next to others.
        WriteSealed(AIn, AOut, fileKey, {ScryptStanza(APassphrase, ALogN, fileKey)}, nullptr);
        platform::WipeBytes(fileKey.data(), fileKey.size());
    });
}

void AgeDecrypt(std::istream& AIn, std::ostream& AOut, const TAgeKeys& AKeys) {
    Guarded("Şifre çözülemedi", [&] {
        // The three calls share the position of AIn and must run in this order. Chunks reach AOut
        // as they are verified, so after an exception it may hold the beginning of the plain text.
        const THeader header = ReadHeader(AIn);
        std::string fileKey = FileKeyOf(header, AKeys);
        ReadPayload(AIn, header, fileKey, [&](const unsigned char* AData, size_t ASize) {
            AOut.write(reinterpret_cast<const char*>(AData), static_cast<std::streamsize>(ASize));
            if (!AOut) {
                Fail("Açılan dosya yazılamadı");
            }
        });
        platform::WipeBytes(fileKey.data(), fileKey.size());
    });
}

// Holds both the plain and the sealed bytes in memory, so it suits small data.
std::string AgeEncryptBytesWithPassphrase(std::string_view APlain, const std::string& APassphrase,
                                          int ALogN) {
    std::istringstream in{std::string(APlain)};
    std::ostringstream out;
    AgeEncryptWithPassphrase(in, out, APassphrase, ALogN);
    return out.str();
}

std::string AgeDecryptBytes(std::string_view ASealed, const TAgeKeys& AKeys) {
    std::istringstream in{std::string(ASealed)};
    std::ostringstream out;
    AgeDecrypt(in, out, AKeys);
    return out.str();
}

// Seals into the ".part" file while hashing the plain bytes, reads that file back and compares the
// hashes, then renames it into place. The result carries the hashes of both forms and the sealed
// size.
TAgeSealedFile AgeSealFile(const std::filesystem::path& APlain, const std::filesystem::path& ASealed,
                           const std::string& ARecipient) {
    const std::filesystem::path part = PartOf(ASealed);
    try {
        return Guarded("Yedek şifrelenemedi", [&] {
            std::ifstream in = OpenForReading(APlain);
            std::string fileKey = NewFileKey();
            platform::Sha256Stream plainDigest;
            {
                // The inner block ends the output stream's life before the file is opened again
                // for reading.
                const TStanza stanza = X25519Stanza(ARecipient, fileKey);
                std::ofstream out = CreatePrivate(part);
                WriteSealed(in, out, fileKey, {stanza}, &plainDigest);
                CloseWritten(out, part);
            }
            TAgeSealedFile sealed;
            sealed.PlainSha256 = platform::Sha256Hex(plainDigest.Finish());

            // Read back what is on the disk and open it with the file's own
            // key, so a sealed file that would not open is never kept.
            std::ifstream back = OpenForReading(part);
            const THeader header = ReadHeader(back);
            platform::Sha256Stream openedDigest;
            // Opening uses the file key still in memory, since the recipient's secret is not
            // available here. The check thus covers the header's MAC and the payload, but not the
            // unwrapping of the stanza.
            ReadPayload(back, header, fileKey, [&](const unsigned char* AData, size_t ASize) {
                openedDigest.Add(std::string_view(reinterpret_cast<const char*>(AData), ASize));
            });
            platform::WipeBytes(fileKey.data(), fileKey.size());
            // Closed before the rename below, because Windows refuses to rename a file that an
            // ordinary stream holds open.
            back.close();
            if (platform::Sha256Hex(openedDigest.Finish()) != sealed.PlainSha256) {
                Fail("Şifreli dosyanın içeriği yedek dosyasıyla aynı değil");
            }
            sealed.SealedSha256 = platform::Sha256Hex(platform::Sha256OfFile(part));
            sealed.SealedSize = static_cast<int64_t>(std::filesystem::file_size(part));
            // The last step, so ASealed does not appear under its final name until the contents
            // have been compared. An existing file of that name is replaced.
            std::filesystem::rename(part, ASealed);
            return sealed;
        });
    } catch (...) {
        // The streams inside the lambda are already destroyed by now, so Windows lets the file be
        // deleted.
        RemoveQuietly(part);
        throw;
    }
}

void AgeOpenFile(const std::filesystem::path& ASealed, const std::filesystem::path& AOut,
                 const TAgeKeys& AKeys) {
    std::error_code error;
    // Tested outside the try block, so this refusal does not remove a ".part" file that the call
    // has not created.
    if (std::filesystem::exists(AOut, error)) {
        Fail("Çıktı dosyası zaten var: " + PathText(AOut));
    }
    const std::filesystem::path part = PartOf(AOut);
    try {
        Guarded("Şifre çözülemedi", [&] {
            std::ifstream in = OpenForReading(ASealed);
            std::ofstream out = CreatePrivate(part);
            AgeDecrypt(in, out, AKeys);
            CloseWritten(out, part);
            // Reached only when every chunk has verified and the output has closed without error;
            // until then the plain text exists only under the ".part" name.
            std::filesystem::rename(part, AOut);
        });
    } catch (...) {
        RemoveQuietly(part);
        throw;
    }
}
