/*
 * Carries out the dest and dests commands: it checks the words given, opens the stores through
 * FSession and reads or changes the destinations kept in its configuration. Dest picks the verb
 * and hands the rest to Add, Test or Remove, while List stands on its own. Commands that change
 * the store take the guard before opening it, so what they read and then write back is covered by
 * the same guard. Results go to FOut and problems to FErr, and each command's return value is the
 * exit code of the program's command line.
 */
#include "cli/DestinationCommands.h"

#include "cli/CliCommon.h"
#include "cli/KestrivoCli.h"
#include "cli/StoreSession.h"
#include "core/Destination.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "platform/SystemInfo.h"
#include "transfer/Transport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>

namespace cli {

namespace {

// An option must stand in one of these two lists to be read at all, and in the list of its type in
// Allowed to be accepted. A new option needs both.
const char* const kValueOptions[] = {
    "--name",    "--type",       "--endpoint",     "--region",   "--bucket",
    "--prefix",  "--access-key", "--secret-env",   "--host",     "--port",
    "--user",    "--path",       "--password-env", "--key-file", "--key-passphrase-env",
    "--host-key"};
const char* const kFlagOptions[] = {"--path-style", "--no-checksums"};

// ABegin and AEnd bound an array of C strings; the comparison is by text, as AText is a
// std::string, and not by pointer.
bool In(const std::string& AText, const char* const* ABegin, const char* const* AEnd) {
    return std::any_of(ABegin, AEnd, [&](const char* AItem) { return AText == AItem; });
}

// The options each type takes besides --name and --type.
bool Allowed(TDestinationKind AKind, const std::string& AOption) {
    static const std::map<TDestinationKind, std::vector<std::string>> allowed = {
        {TDestinationKind::S3,
         {"--endpoint", "--region", "--bucket", "--prefix", "--access-key", "--secret-env", "--path-style",
          "--no-checksums"}},
        {TDestinationKind::Sftp,
         {"--host", "--port", "--user", "--path", "--password-env", "--key-file", "--key-passphrase-env",
          "--host-key"}},
        {TDestinationKind::Folder, {"--path"}},
    };
    // at() throws for a kind with no entry, so a new TDestinationKind must be added to the map
    // above before Add can take it.
    const std::vector<std::string>& list = allowed.at(AKind);
    return AOption == "--name" || AOption == "--type" ||
           std::find(list.begin(), list.end(), AOption) != list.end();
}

// Builds one entry of the --json list; ordered_json keeps the fields in the order they are set
// here. Secret and Password appear only as a true or false telling whether one is stored, and
// AccessKey and KeyPassphrase have no field, so a new field must not carry their values out.
nlohmann::ordered_json DestinationJson(const TDestination& ADestination, const TConfigManager& AConfig) {
    nlohmann::ordered_json item;
    item["id"] = ADestination.ID;
    item["name"] = ADestination.Name;
    item["type"] = DestinationKindKey(ADestination.Kind);
    item["location"] = DestinationLocationText(ADestination);
    switch (ADestination.Kind) {
    case TDestinationKind::S3:
        item["endpoint"] = ADestination.Endpoint;
        item["region"] = ADestination.Region;
        item["bucket"] = ADestination.Bucket;
        item["prefix"] = ADestination.Prefix;
        item["path_style"] = ADestination.PathStyle;
        item["checksums"] = ADestination.Checksums;
        item["secret_stored"] = !ADestination.Secret.empty();
        break;
    case TDestinationKind::Sftp:
        item["host"] = ADestination.Host;
        item["port"] = ADestination.Port;
        item["user"] = ADestination.User;
        item["path"] = ADestination.Path;
        item["key_file"] = ADestination.KeyFile;
        item["password_stored"] = !ADestination.Password.empty();
        // A host key not yet pinned is written as null, so a reader of the JSON can tell it from a
        // fingerprint without testing for empty text.
        item["host_key"] = ADestination.HostKey.empty() ? nlohmann::ordered_json(nullptr)
                                                        : nlohmann::ordered_json(ADestination.HostKey);
        break;
    case TDestinationKind::Folder:
        item["path"] = ADestination.Path;
        break;
    }
    item["tasks"] = AConfig.TasksUsingDestination(ADestination.ID);
    return item;
}

} // namespace

TDestinationCommands::TDestinationCommands(std::ostream& AOut, std::ostream& AErr)
    : FOut(AOut), FErr(AErr), FSession(std::make_unique<TStoreSession>()) {}

TDestinationCommands::~TDestinationCommands() = default;

int TDestinationCommands::Dest(const std::vector<std::string>& AArgs) {
    const std::string verb = AArgs.empty() ? std::string() : AArgs[0];
    if (verb == "add") {
        // Add gets the words after "add" only; the verb test guarantees there is at least one word
        // to skip.
        return Add({AArgs.begin() + 1, AArgs.end()});
    }
    if (verb == "test" || verb == "remove") {
        // A name starting with "--" is taken for an option given without a name, so "dest test
        // --accept-host-key" ends here instead of looking for a destination called that.
        if (AArgs.size() < 2 || Trim(AArgs[1]).empty() || StartsWith(AArgs[1], "--")) {
            return UsageError(FErr, "dest " + verb +
                                        " bir hedef adı ister; boşluk içeren adı tırnak içinde yazın.");
        }
        const std::vector<std::string> rest(AArgs.begin() + 2, AArgs.end());
        if (verb == "remove") {
            return rest.empty() ? Remove(AArgs[1])
                                : UsageError(FErr, "dest remove yalnızca hedef adını alır.");
        }
        if (rest.empty() || (rest.size() == 1 && rest[0] == "--accept-host-key")) {
            // Here rest is either empty or just --accept-host-key, so being non-empty is the
            // answer to whether the key may be pinned.
            return Test(AArgs[1], !rest.empty());
        }
        return UsageError(FErr, "dest test yalnızca --accept-host-key seçeneğini alır.");
    }
    return UsageError(FErr, verb.empty()
                                ? "dest bir alt komut ister: add, test ya da remove."
                                : "Bilinmeyen dest komutu: " + verb + " (add, test ya da remove olmalı).");
}

// Works in stages: collect the options, check them against the type, fill a TDestination, validate
// it, and only then take the guard and open the stores. A mistake in the words given therefore
// ends the command before the store is touched.
int TDestinationCommands::Add(const std::vector<std::string>& AArgs) {
    std::map<std::string, std::string> values;
    std::vector<std::string> flags;
    for (size_t i = 0; i < AArgs.size(); ++i) {
        std::string option = AArgs[i];
        std::optional<std::string> value;
        if (!StartsWith(option, "--")) {
            return UsageError(FErr, "Beklenmeyen değer: " + option + " (seçenekler -- ile başlar).");
        }
        if (size_t equals = option.find('='); equals != std::string::npos) {
            // Only the first equals sign splits, so "--prefix=a=b" gives the option --prefix and
            // the value "a=b".
            value = option.substr(equals + 1);
            option.resize(equals);
        }
        const bool flag = In(option, std::begin(kFlagOptions), std::end(kFlagOptions));
        if (!flag && !In(option, std::begin(kValueOptions), std::end(kValueOptions))) {
            return UsageError(FErr, "Bilinmeyen seçenek: " + option);
        }
        // A value option is kept in values and a flag in flags, so both are searched to find a
        // repeat.
        if (values.count(option) != 0 || std::find(flags.begin(), flags.end(), option) != flags.end()) {
            return UsageError(FErr, option + " yalnızca bir kez verilebilir.");
        }
        if (flag) {
            if (value) {
                return UsageError(FErr, option + " bir değer almaz.");
            }
            flags.push_back(option);
            continue;
        }
        if (!value) {
            // A following word that starts with "--" is read as the next option and not as the
            // value; such a value has to be written as --option=value, which skips this check.
            if (i + 1 >= AArgs.size() || StartsWith(AArgs[i + 1], "--")) {
                return UsageError(FErr, option + " bir değer ister.");
            }
            // Moves i onto the value, so the loop goes on with the word after it.
            value = AArgs[++i];
        }
        values[option] = *value;
    }
    if (values.count("--name") == 0 || values.count("--type") == 0) {
        return UsageError(FErr, "dest add --name ve --type ister.");
    }
    TDestination destination;
    destination.Name = Trim(values["--name"]);
    if (!ParseDestinationKindKey(Trim(values["--type"]), destination.Kind)) {
        return UsageError(FErr, "Bilinmeyen hedef türü: " + values["--type"] + " (s3, sftp ya da folder)");
    }
    // The type may come after the options that depend on it, so they can be compared with it only
    // now, when all words have been read.
    for (const auto& [option, value] : values) {
        if (!Allowed(destination.Kind, option)) {
            return UsageError(FErr, option + " " + DestinationKindKey(destination.Kind) +
                                        " hedefi için geçerli değil.");
        }
    }
    for (const std::string& option : flags) {
        if (!Allowed(destination.Kind, option)) {
            return UsageError(FErr, option + " " + DestinationKindKey(destination.Kind) +
                                        " hedefi için geçerli değil.");
        }
    }
    // A secret is named by its variable; the variable must be there.
    auto secret = [&](const char* AOption, std::string& ATarget) {
        auto found = values.find(AOption);
        if (found == values.end()) {
            return true;
        }
        std::optional<std::string> text = platform::GetEnv(found->second);
        if (!text) {
            FErr << "\"" << found->second << "\" ortam değişkeni tanımlı değil (" << AOption << ").\n";
            return false;
        }
        ATarget = *text;
        return true;
    };
    // An option that was not given yields empty text, so every field can be filled without asking
    // for the type; Allowed has already refused those that do not belong to it.
    auto value = [&](const char* AOption) {
        auto found = values.find(AOption);
        return found == values.end() ? std::string() : Trim(found->second);
    };
    destination.Endpoint = value("--endpoint");
    destination.Region = value("--region");
    destination.Bucket = value("--bucket");
    destination.Prefix = value("--prefix");
    destination.AccessKey = value("--access-key");
    destination.PathStyle = std::find(flags.begin(), flags.end(), "--path-style") != flags.end();
    // Checksums are on unless switched off, hence the test for the flag being absent, the reverse
    // of --path-style above.
    destination.Checksums = std::find(flags.begin(), flags.end(), "--no-checksums") == flags.end();
    destination.Host = value("--host");
    destination.User = value("--user");
    destination.Path = value("--path");
    destination.KeyFile = value("--key-file");
    destination.HostKey = value("--host-key");
    // Without --port the value TDestination starts with is kept. 1 and 65535 are accepted, 0 and
    // 65536 are refused.
    if (values.count("--port") != 0) {
        int32_t port = 0;
        if (!TryStrToInt(value("--port"), port) || port < 1 || port > 65535) {
            return UsageError(FErr, "Geçersiz port: " + values["--port"] +
                                        " (1 ile 65535 arasında bir sayı olmalı)");
        }
        destination.Port = port;
    }
    if (!destination.HostKey.empty() && !StartsWith(destination.HostKey, "SHA256:")) {
        return UsageError(FErr,
                          "--host-key SHA256:... biçiminde bir parmak izi ister (ssh-keygen -lf çıktısı).");
    }
    // Stops at the first variable that is missing, so one message is printed and not up to three.
    if (!secret("--secret-env", destination.Secret) || !secret("--password-env", destination.Password) ||
        !secret("--key-passphrase-env", destination.KeyPassphrase)) {
        return TKestrivoCli::kExitUsage;
    }
    if (destination.Kind == TDestinationKind::Folder && !destination.Path.empty()) {
        // A relative folder is taken from where the command was given.
        std::error_code ec;
        const std::filesystem::path path = PathFromUtf8(destination.Path);
        if (path.is_relative()) {
            // From /srv/data, "../yedek" becomes "/srv/data/../yedek" and then "/srv/yedek".
            // Without this the stored path would point elsewhere whenever the program is started
            // from another folder. If the current folder cannot be found, ec is set and the path
            // stays as typed.
            const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
            if (!ec) {
                destination.Path = PathToUtf8(absolute.lexically_normal());
            }
        }
    }
    // Runs after the path has been made absolute, so the check sees the destination exactly as it
    // would be stored.
    if (std::string problem = DestinationProblem(destination); !problem.empty()) {
        FErr << problem << "\n";
        return TKestrivoCli::kExitUsage;
    }
    if (!TransportAvailable(destination.Kind)) {
        FErr << DestinationKindText(destination.Kind) << " bu yapıda kullanılamıyor.\n";
        return TKestrivoCli::kExitUsage;
    }
    // The guard comes before OpenStores: once it is held, the configuration is read and changed
    // under it. Failing to get it is reported as busy, apart from usage errors.
    if (!FSession->TakeGuard(FErr, "hedefler")) {
        return TKestrivoCli::kExitBusy;
    }
    // Add passes true and then uses Config() directly; the other commands pass false and have to
    // allow for a null Config().
    if (!FSession->OpenStores(true, FErr)) {
        return TKestrivoCli::kExitUsage;
    }
    try {
        FSession->Config()->AddDestination(destination);
    } catch (const std::exception& e) {
        FErr << e.what() << "\n";
        return TKestrivoCli::kExitUsage;
    }
    FOut << "Hedef eklendi: " << destination.Name << " (" << DestinationLocationText(destination) << ")\n";
    // An SFTP destination may be added without a host key; Test is where the key is seen and
    // pinned, so the user is pointed there.
    if (destination.Kind == TDestinationKind::Sftp && destination.HostKey.empty()) {
        FOut << "Sunucunun anahtarını görmek ve onaylamak için: kestrivo-cli dest test \"" << destination.Name
             << "\"\n";
    }
    return TKestrivoCli::kExitOk;
}

// Tries the destination through its transport and, if allowed, pins the key of a server not known
// yet. The loop allows two attempts: the first may end in THostKeyUnknown and store the key, the
// second repeats the trial with it. Any other outcome returns from within the loop.
int TDestinationCommands::Test(const std::string& AName, bool AAcceptHostKey) {
    // Pinning a key changes the store: only then under the guard.
    if (AAcceptHostKey && !FSession->TakeGuard(FErr, "hedefler")) {
        return TKestrivoCli::kExitBusy;
    }
    if (!FSession->OpenStores(false, FErr)) {
        return TKestrivoCli::kExitUsage;
    }
    const TDestination* stored =
        FSession->Config() != nullptr ? FSession->Config()->GetDestinationByName(AName) : nullptr;
    if (stored == nullptr) {
        FErr << "\"" << AName << "\" adında bir hedef yok.\n";
        return TKestrivoCli::kExitUsage;
    }
    // A working copy, so that the key can be set on it and the copy passed both to
    // UpdateDestination and to the next MakeTransport.
    TDestination destination = *stored;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            MakeTransport(destination)->Test();
            FOut << "Hedef denemesi başarılı: " << destination.Name << " ("
                 << DestinationLocationText(destination)
                 << "): deneme dosyası yazıldı, geri okundu ve silindi.\n";
            return TKestrivoCli::kExitOk;
        } catch (const THostKeyUnknown& e) {
            FOut << "Sunucunun anahtarı (SHA-256 parmak izi): " << e.Fingerprint() << "\n";
            // Without consent nothing is saved. With it, a key still reported unknown on the
            // second attempt ends the command instead of being pinned again.
            if (!AAcceptHostKey || attempt > 0) {
                FErr << "Anahtar henüz onaylanmadı; doğruladıysanız onaylamak için: kestrivo-cli dest test \""
                     << destination.Name << "\" --accept-host-key\n";
                return TKestrivoCli::kExitBackupFailed;
            }
            // Config() cannot be null here, as stored was found through it. If saving fails the
            // command stops, and the trial is not repeated with a key that was not kept.
            destination.HostKey = e.Fingerprint();
            try {
                FSession->Config()->UpdateDestination(destination);
            } catch (const std::exception& error) {
                FErr << "Anahtar kaydedilemedi: " << error.what() << "\n";
                return TKestrivoCli::kExitUsage;
            }
            FOut << "Anahtar onaylandı ve kaydedildi.\n";
        } catch (const std::exception& e) {
            FErr << "Hedef denemesi başarısız: " << destination.Name << ": " << e.what() << "\n";
            return TKestrivoCli::kExitBackupFailed;
        }
    }
    return TKestrivoCli::kExitBackupFailed;
}

int TDestinationCommands::Remove(const std::string& AName) {
    if (!FSession->TakeGuard(FErr, "hedefler")) {
        return TKestrivoCli::kExitBusy;
    }
    if (!FSession->OpenStores(false, FErr)) {
        return TKestrivoCli::kExitUsage;
    }
    const TDestination* stored =
        FSession->Config() != nullptr ? FSession->Config()->GetDestinationByName(AName) : nullptr;
    if (stored == nullptr) {
        FErr << "\"" << AName << "\" adında bir hedef yok.\n";
        return TKestrivoCli::kExitUsage;
    }
    // Name and tasks are taken before the deletion because the messages after it need them, and
    // stored should not be relied on once its entry is gone.
    const std::string name = stored->Name;
    const std::vector<std::string> tasks = FSession->Config()->TasksUsingDestination(stored->ID);
    try {
        FSession->Config()->DeleteDestination(stored->ID);
    } catch (const std::exception& e) {
        FErr << "Hedef silinemedi: " << e.what() << "\n";
        return TKestrivoCli::kExitUsage;
    }
    FOut << "Hedef silindi: " << name << ". Oraya daha önce yüklenen yedekler yerinde duruyor.\n";
    if (!tasks.empty()) {
        FOut << "Şu görevler artık bu hedefe yüklemiyor: " << JoinNames(tasks, ", ") << "\n";
    }
    return TKestrivoCli::kExitOk;
}

int TDestinationCommands::List(const std::vector<std::string>& AArgs) {
    // Only a single --json word counts; anything else, even --json given twice, is a usage error.
    const bool json = AArgs.size() == 1 && AArgs[0] == "--json";
    if (!AArgs.empty() && !json) {
        return UsageError(FErr, "dests yalnızca --json seçeneğini alır.");
    }
    if (!FSession->OpenStores(false, FErr)) {
        return TKestrivoCli::kExitUsage;
    }
    const TConfigManager* config = FSession->Config();
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        // With no configuration yet the list stays an empty array, so the JSON reader gets [] and
        // not the hint printed for people below.
        if (config != nullptr) {
            for (const TDestination& destination : config->Destinations()) {
                list.push_back(DestinationJson(destination, *config));
            }
        }
        FOut << list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
        return TKestrivoCli::kExitOk;
    }
    if (config == nullptr || config->Destinations().empty()) {
        FOut << "Kayıtlı hedef yok. Eklemek için: kestrivo-cli dest add --name <ad> --type s3|sftp|folder "
                "...\n";
        return TKestrivoCli::kExitOk;
    }
    std::vector<std::vector<std::string>> rows;
    for (const TDestination& destination : config->Destinations()) {
        const std::vector<std::string> tasks = config->TasksUsingDestination(destination.ID);
        // Four cells in the order of the headers below; PrintTable sizes its columns from the
        // headers, so a new cell needs a new header.
        rows.push_back({destination.Name, DestinationKindKey(destination.Kind),
                        DestinationLocationText(destination), tasks.empty() ? "-" : JoinNames(tasks, ", ")});
    }
    PrintTable(FOut, {"Hedef", "Tür", "Yer", "Görevler"}, rows);
    return TKestrivoCli::kExitOk;
}

} // namespace cli
