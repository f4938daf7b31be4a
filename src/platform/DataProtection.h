#pragma once
// Per-user protection of secrets: only the same user on the same machine can
// turn a protected blob back into its bytes. Windows uses the system's data
// protection service; elsewhere AES-256-GCM under a random key kept in the
// user's data folder (created on first use, readable by the owner alone).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The protected blob of the bytes; nullopt when the protection call fails.
// Throws std::runtime_error when protection cannot be attempted at all (the
// key cannot be created or read).
std::optional<std::string> ProtectData(std::string_view plain);

// The bytes of a blob made by ProtectData for this user; nullopt for anything
// else (another user's or machine's blob, damaged or foreign data).
std::optional<std::string> UnprotectData(std::string_view blob);

// Keeps the key in another folder (an empty path restores the user's data
// folder), so tests need not touch the user's real key. Returns false where
// the key belongs to the account and cannot be moved (Windows).
bool SetDataProtectionKeyFolder(const std::filesystem::path& folder);

} // namespace platform
