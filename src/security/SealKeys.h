#pragma once
// The program's one key pair for sealed backups. Files are sealed to the
// public key (the recipient), kept in the clear, so scheduled and headless
// runs seal without any secret; the private key (the identity) is kept as an
// age file sealed with the user's passphrase, readable by its owner alone.

#include <filesystem>
#include <optional>
#include <string>

class TSealKeys {
public:
    // The keys in the folder (the base folder's Config by default).
    explicit TSealKeys(const std::filesystem::path& AFolder = DefaultFolder());

    static std::filesystem::path DefaultFolder();
    // The shortest passphrase taken.
    static constexpr size_t kMinPassphraseLength = 8;
    // The scrypt work factor the identity is stored under (age's own).
    static constexpr int kDefaultScryptLogN = 18;

    // Why a new passphrase typed twice is refused (the two differ, or it is
    // too short); nullopt when Init may take it.
    static std::optional<std::string> NewPassphraseProblem(const std::string& APassphrase,
                                                           const std::string& AAgain);

    // Whether the key pair has been made.
    bool Exists() const;

    // Makes the key pair and stores it, the identity under the passphrase;
    // returns the recipient. Refuses a short passphrase and keys already made
    // (they would make every sealed backup unopenable).
    std::string Init(const std::string& APassphrase, int AScryptLogN = kDefaultScryptLogN);

    // The recipient files are sealed to; raises when no keys were made.
    std::string Recipient() const;

    // The identity, opened with the passphrase ("Şifreleme parolası yanlış"
    // when it is not the one).
    std::string Identity(const std::string& APassphrase) const;

    // Writes the identity as an age identity file (owner-only) the user can
    // keep offline; refuses to replace an existing file.
    void ExportIdentity(const std::filesystem::path& AFile, const std::string& APassphrase) const;

    std::filesystem::path IdentityFile() const;
    std::filesystem::path RecipientFile() const;

private:
    std::filesystem::path FFolder;
};
