/*
 * Makes and exports the sealing key and opens sealed files for the command line. KeyCommand and
 * DecryptCommand follow the same path: ReadOptions gathers the "--name value" pairs into a map,
 * the required options are looked up there, the passphrase is fetched, and then TSealKeys or
 * AgeOpenFile does the work inside a try block. Wrong arguments end the command before the key or
 * the sealed file is touched. A std::exception from that work is printed on AErr and turned into
 * an exit code.
 */
#include "cli/KeyCommands.h"

#include "cli/CliCommon.h"
#include "cli/KestrivoCli.h"
#include "core/StrUtils.h"
#include "platform/SystemInfo.h"
#include "security/AgeFormat.h"
#include "security/SealKeys.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <ostream>

namespace cli {

namespace {

// The options given as "--name value"; false, after saying why, for anything
// else.
bool ReadOptions(const std::vector<std::string>& AArgs, size_t AFirst,
                 const std::vector<std::string>& AAllowed, std::map<std::string, std::string>& AOptions,
                 std::ostream& AErr) {
    // Steps over pairs, so the word after an option is its value whatever it looks like: "--out
    // --x" names a file "--x".
    for (size_t i = AFirst; i < AArgs.size(); i += 2) {
        const std::string& option = AArgs[i];
        if (std::find(AAllowed.begin(), AAllowed.end(), option) == AAllowed.end()) {
            UsageError(AErr, "Bilinmeyen seçenek: " + option);
            return false;
        }
        if (i + 1 >= AArgs.size()) {
            UsageError(AErr, option + " bir değer ister.");
            return false;
        }
        // Without this test the second value would silently replace the first in the map.
        if (AOptions.count(option) != 0) {
            UsageError(AErr, option + " bir kez verilebilir.");
            return false;
        }
        AOptions[option] = AArgs[i + 1];
    }
    return true;
}

// The passphrase from the named environment variable; nullopt, after saying
// why, when it is not set.
std::optional<std::string> PassphraseFrom(const std::string& AVariable, std::ostream& AErr) {
    std::optional<std::string> passphrase = platform::GetEnv(AVariable);
    // An empty variable is refused like an unset one, so key init never makes a key under an empty
    // passphrase.
    if (!passphrase || passphrase->empty()) {
        AErr << "\"" << AVariable
             << "\" ortam değişkeni tanımlı değil ya da boş; şifreleme parolası okunamadı.\n";
        return std::nullopt;
    }
    return passphrase;
}

} // namespace

int KeyCommand(const std::vector<std::string>& AArgs, std::ostream& AOut, std::ostream& AErr) {
    if (AArgs.empty() || (AArgs[0] != "init" && AArgs[0] != "export")) {
        return UsageError(AErr, "key init ya da key export bekleniyor.");
    }
    std::map<std::string, std::string> options;
    const bool init = AArgs[0] == "init";
    // init does not list --out, so giving it there is refused as unknown instead of being ignored.
    // Reading starts at 1, behind the subcommand.
    if (!ReadOptions(AArgs, 1,
                     init ? std::vector<std::string>{"--passphrase-env"}
                          : std::vector<std::string>{"--passphrase-env", "--out"},
                     options, AErr)) {
        return TKestrivoCli::kExitUsage;
    }
    // count looks without inserting; operator[] would add an empty entry for a missing option.
    if (options.count("--passphrase-env") == 0) {
        return UsageError(AErr, "Şifreleme parolası --passphrase-env <DEĞİŞKEN> ile verilmeli.");
    }
    if (!init && options.count("--out") == 0) {
        return UsageError(AErr, "key export --out <dosya> ister.");
    }
    std::optional<std::string> passphrase = PassphraseFrom(options["--passphrase-env"], AErr);
    if (!passphrase) {
        return TKestrivoCli::kExitUsage;
    }
    try {
        TSealKeys keys;
        if (init) {
            const std::string recipient = keys.Init(*passphrase);
            AOut << "Şifreleme anahtarı oluşturuldu.\n"
                 << "Alıcı (açık anahtar): " << recipient << "\n"
                 << "Parolayı ya da dışa aktarılan anahtarı kaybederseniz şifreli yedekler açılamaz: "
                    "\"kestrivo-cli key export\" ile anahtarı dışa aktarıp güvenli bir yerde saklayın.\n";
        } else {
            keys.ExportIdentity(PathFromUtf8(options["--out"]), *passphrase);
            AOut << "Anahtar dışa aktarıldı: " << options["--out"] << "\n"
                 << "Bu dosyayla her şifreli yedek age aracıyla açılabilir: age -d -i " << options["--out"]
                 << " <dosya>.age\n";
        }
    } catch (const std::exception& e) {
        // A failed key command returns 2, while DecryptCommand returns 1 when the file cannot be
        // opened.
        AErr << e.what() << "\n";
        return TKestrivoCli::kExitUsage;
    }
    return TKestrivoCli::kExitOk;
}

int DecryptCommand(const std::vector<std::string>& AArgs, std::ostream& AOut, std::ostream& AErr,
                   const std::function<std::optional<std::string>()>& ARemembered) {
    // The sealed file comes first and has no option name, so a leading "--" means it was left out.
    if (AArgs.empty() || StartsWith(AArgs[0], "--")) {
        return UsageError(AErr, "decrypt <dosya> --out <dosya> [--passphrase-env <DEĞİŞKEN>] bekleniyor.");
    }
    std::map<std::string, std::string> options;
    if (!ReadOptions(AArgs, 1, {"--out", "--passphrase-env"}, options, AErr)) {
        return TKestrivoCli::kExitUsage;
    }
    if (options.count("--out") == 0) {
        return UsageError(AErr, "decrypt --out <dosya> ister.");
    }
    std::optional<std::string> passphrase;
    // When the named variable is unset or empty the command ends; the remembered passphrase is not
    // tried in its place, so a mistyped variable name shows at once.
    if (options.count("--passphrase-env") != 0) {
        passphrase = PassphraseFrom(options["--passphrase-env"], AErr);
        if (!passphrase) {
            return TKestrivoCli::kExitUsage;
        }
    } else {
        if (ARemembered) {
            passphrase = ARemembered();
        }
        if (!passphrase) {
            return UsageError(AErr, "Şifreleme parolası --passphrase-env <DEĞİŞKEN> ile verilmeli.");
        }
    }
    try {
        // The program's identity, and the passphrase itself for files sealed
        // with it alone (age -p).
        TAgeKeys keys;
        keys.Passphrase = *passphrase;
        TSealKeys sealKeys;
        // A machine without a stored key can still try the passphrase alone, so a missing key only
        // leaves Identities empty.
        if (sealKeys.Exists()) {
            keys.Identities.push_back(sealKeys.Identity(*passphrase));
        }
        AgeOpenFile(PathFromUtf8(AArgs[0]), PathFromUtf8(options["--out"]), keys);
    } catch (const std::exception& e) {
        AErr << e.what() << "\n";
        return TKestrivoCli::kExitBackupFailed;
    }
    AOut << "Şifre çözüldü: " << options["--out"] << "\n";
    return TKestrivoCli::kExitOk;
}

} // namespace cli
