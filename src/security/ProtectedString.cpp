/*
 * Turns secrets into Base64 text through the platform's data protection and back, with an empty
 * result standing for empty input and for refused protection alike.
 */
#include "security/ProtectedString.h"

#include "core/Base64.h"
#include "core/StrUtils.h"
#include "platform/DataProtection.h"

std::string ProtectString(const std::string& plain) {
    if (plain.empty()) {
        return std::string();
    }
    std::optional<std::string> blob = platform::ProtectData(plain);
    return blob ? EncodeBase64Lines(*blob) : std::string();
}

std::string UnprotectString(const std::string& text) {
    if (text.empty()) {
        return std::string();
    }
    std::string blob = DecodeBase64(text);
    if (blob.empty()) {
        return std::string();
    }
    std::optional<std::string> plain = platform::UnprotectData(blob);
    // Invalid UTF-8 is replaced, so callers get well-formed text.
    return plain ? ReplaceInvalidUtf8(*plain) : std::string();
}
