/*
 * Makes, stores and reads back one age key pair in a folder: the recipient as plain text, the
 * identity sealed with a passphrase. Init must succeed once before the other key operations work,
 * and the identity file's presence is what marks the keys as made. Sealing needs Recipient alone,
 * while Identity opens the sealed file and checks it against the recipient, and ExportIdentity
 * builds on that.
 */
#include "security/SealKeys.h"

#include "core/AppPaths.h"
#include "core/DateTimeUtils.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/AtomicFile.h"
#include "security/AgeFormat.h"

#include <fstream>
#include <sstream>

namespace {

const char* const kIdentityFileName = "SealIdentity.age";
const char* const kRecipientFileName = "SealRecipient.txt";
const char* const kNoKeysText =
    "Şifreleme anahtarı yok: önce şifreleme parolasını belirleyin (kestrivo-cli key init)";

std::string ReadWhole(const std::filesystem::path& APath) {
    std::ifstream in(APath, std::ios::binary);
    if (!in) {
        throw EKestrivoError("Dosya okunamadı: " + PathToUtf8(APath));
    }
    std::ostringstream text;
    // An empty file sets the fail bit on this string stream, which is not looked at, so the result
    // is simply an empty string.
    text << in.rdbuf();
    return text.str();
}

// The number comes from the constant, so the message follows when the limit changes.
std::string ShortPassphraseText() {
    return "Şifreleme parolası en az " + std::to_string(TSealKeys::kMinPassphraseLength) +
           " karakter olmalıdır";
}

// The moment as RFC 3339 local time, as age-keygen writes it.
std::string CreatedText() {
    return FormatDateTime("yyyy-mm-dd", Now()) + "T" + FormatDateTime("hh:nn:ss", Now());
}

} // namespace

TSealKeys::TSealKeys(const std::filesystem::path& AFolder) : FFolder(AFolder) {}

std::filesystem::path TSealKeys::DefaultFolder() {
    return PathFromUtf8(GetAppPath("Config"));
}

std::filesystem::path TSealKeys::IdentityFile() const {
    return FFolder / kIdentityFileName;
}

std::filesystem::path TSealKeys::RecipientFile() const {
    return FFolder / kRecipientFileName;
}

std::optional<std::string> TSealKeys::NewPassphraseProblem(const std::string& APassphrase,
                                                           const std::string& AAgain) {
    // Typed twice because a mistyped one would lock every sealed backup away.
    if (APassphrase != AAgain) {
        return "Şifreleme parolası ile tekrarı aynı değil";
    }
    if (Utf16Length(APassphrase) < kMinPassphraseLength) {
        return ShortPassphraseText();
    }
    return std::nullopt;
}

// Only the identity counts: a recipient file left by an interrupted Init does not block the next
// attempt. The error_code form reports a failed lookup as false instead of throwing.
bool TSealKeys::Exists() const {
    std::error_code error;
    return std::filesystem::exists(IdentityFile(), error);
}

std::string TSealKeys::Init(const std::string& APassphrase, int AScryptLogN) {
    if (Utf16Length(APassphrase) < kMinPassphraseLength) {
        throw EKestrivoError(ShortPassphraseText());
    }
    // Checked before the costly scrypt work and before the recipient file is written, so existing
    // keys keep their recipient.
    if (Exists()) {
        throw EKestrivoError("Şifreleme anahtarı zaten var; yeni bir anahtar eski yedekleri açılmaz kılardı");
    }
    try {
        platform::CreatePrivateFolders(FFolder);
        TAgeKeyPair pair = AgeNewKeyPair();
        const std::string sealed = AgeEncryptBytesWithPassphrase(
            AgeIdentityFileText(pair.Identity, CreatedText()), APassphrase, AScryptLogN);
        // The recipient first: an identity without it could not be used, a
        // recipient without an identity is replaced by the next attempt.
        platform::WriteFileAtomically(RecipientFile(), pair.Recipient + "\n", false);
        // A false result is taken to mean that an identity appeared after the check above; it is
        // not replaced, because backups may already depend on it.
        if (!platform::CreateFileAtomically(IdentityFile(), sealed, true)) {
            throw EKestrivoError("Şifreleme anahtarı zaten var");
        }
        return pair.Recipient;
    } catch (const EKestrivoError&) {
        // Errors already in the program's words pass unchanged; the handler below wraps the rest.
        throw;
    } catch (const std::exception& e) {
        throw EKestrivoError::Wrap("Şifreleme anahtarı oluşturulamadı", e);
    }
}

std::string TSealKeys::Recipient() const {
    if (!Exists()) {
        throw EKestrivoError(kNoKeysText);
    }
    // Trimming removes the newline Init writes after the recipient. The check then keeps a damaged
    // file from being used for sealing.
    const std::string recipient = Trim(ReadWhole(RecipientFile()));
    if (!AgeIsRecipient(recipient)) {
        throw EKestrivoError("Şifreleme anahtarı dosyası bozuk: " + PathToUtf8(RecipientFile()));
    }
    return recipient;
}

std::string TSealKeys::Identity(const std::string& APassphrase) const {
    if (!Exists()) {
        throw EKestrivoError(kNoKeysText);
    }
    // The identity list is left empty, so the passphrase is the only thing that can open the file.
    const std::string text = AgeDecryptBytes(ReadWhole(IdentityFile()), {{}, APassphrase});
    const std::vector<std::string> identities = AgeIdentitiesInText(text);
    // The size is tested first, so identities[0] exists when it is read. Deriving the recipient
    // again shows that both files belong together; otherwise backups would be sealed to a key this
    // identity cannot open.
    if (identities.size() != 1 || AgeRecipientOf(identities[0]) != Recipient()) {
        throw EKestrivoError("Şifreleme anahtarı dosyaları birbirine uymuyor");
    }
    return identities[0];
}

void TSealKeys::ExportIdentity(const std::filesystem::path& AFile, const std::string& APassphrase) const {
    // Opened outside the try block, so a wrong passphrase is reported as such and not as a failed
    // export. The text written below is the identity itself, no longer under the passphrase.
    const std::string identity = Identity(APassphrase);
    try {
        if (!platform::CreateFileAtomically(AFile, AgeIdentityFileText(identity, CreatedText()), true)) {
            throw EKestrivoError("Dosya zaten var: " + PathToUtf8(AFile));
        }
    } catch (const EKestrivoError&) {
        throw;
    } catch (const std::exception& e) {
        throw EKestrivoError::Wrap("Anahtar dışa aktarılamadı", e);
    }
}
