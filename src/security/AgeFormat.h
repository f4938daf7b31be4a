#pragma once
// Sealed files in the age format (age-encryption.org/v1), so a backup opens
// with the standard `age` tool alone: X25519 recipients and identities, scrypt
// passphrases, the header's MAC and the payload in 64 KiB chunks, streamed
// with a fixed amount of memory whatever the file's size. Every failure is an
// EKestrivoError in the program's words; a file written here is never left
// half made under its own name.

#include <array>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What may open a sealed file: X25519 identities ("AGE-SECRET-KEY-1…") and
// a passphrase.
struct TAgeKeys {
    std::vector<std::string> Identities;
    std::optional<std::string> Passphrase;
};

struct TAgeKeyPair {
    std::string Identity;  // "AGE-SECRET-KEY-1…"
    std::string Recipient; // "age1…"
};

// The work factor `age -p` uses: 2^18 rounds of scrypt, about a second.
inline constexpr int kAgeDefaultScryptLogN = 18;
// Above this a file would make the reader spend more than a gigabyte of memory.
inline constexpr int kAgeMaxScryptLogN = 20;
// The payload's plain chunk size.
inline constexpr size_t kAgeChunkSize = 64 * 1024;

// A new X25519 key pair in age's text forms.
TAgeKeyPair AgeNewKeyPair();

// The recipient of an identity; raises when it is not one.
std::string AgeRecipientOf(const std::string& AIdentity);

// Whether the text is a well-formed X25519 recipient ("age1…").
bool AgeIsRecipient(const std::string& ARecipient);

// The identities in the text of an identity file (`age-keygen`'s form: lines
// starting with "#" and blank lines skipped); raises on any other line.
std::vector<std::string> AgeIdentitiesInText(std::string_view AText);

// An identity file's text, as `age-keygen` writes it.
std::string AgeIdentityFileText(const std::string& AIdentity, const std::string& ACreated);

// Seals the stream's bytes to the X25519 recipients.
void AgeEncrypt(std::istream& AIn, std::ostream& AOut, const std::vector<std::string>& ARecipients);
// Seals the stream's bytes with a passphrase (an scrypt recipient).
void AgeEncryptWithPassphrase(std::istream& AIn, std::ostream& AOut, const std::string& APassphrase,
                              int ALogN = kAgeDefaultScryptLogN);
// Opens a sealed stream. The bytes reach AOut chunk by chunk as each is
// authenticated, so on a failure AOut holds the beginning: write to a place
// that is thrown away then (AgeOpenFile does).
void AgeDecrypt(std::istream& AIn, std::ostream& AOut, const TAgeKeys& AKeys);

// The same for bytes held whole (small files such as a key).
std::string AgeEncryptBytesWithPassphrase(std::string_view APlain, const std::string& APassphrase,
                                          int ALogN = kAgeDefaultScryptLogN);
std::string AgeDecryptBytes(std::string_view ASealed, const TAgeKeys& AKeys);

// What sealing a file did: the SHA-256 of the plain file and of the sealed
// one (64 lower-case hex digits each) and the sealed file's size.
struct TAgeSealedFile {
    std::string PlainSha256;
    std::string SealedSha256;
    int64_t SealedSize = 0;
};

// Seals APlain to ARecipient as ASealed: written owner-only to
// "<ASealed>.part", read back and opened again with the file's own key, its
// content compared with the plain file's SHA-256, and only then renamed to
// ASealed. The plain file is left as it is. On any failure nothing is left at
// ASealed or its .part, and the error says what failed.
TAgeSealedFile AgeSealFile(const std::filesystem::path& APlain, const std::filesystem::path& ASealed,
                           const std::string& ARecipient);

// Opens ASealed into AOut (owner-only, through "<AOut>.part", renamed at the
// end). An existing AOut is refused, not replaced; on any failure nothing is
// left at AOut or its .part.
void AgeOpenFile(const std::filesystem::path& ASealed, const std::filesystem::path& AOut,
                 const TAgeKeys& AKeys);
