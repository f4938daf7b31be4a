/*
 * Carries out the kestrivo-cli commands: Run picks a handler by the first word and returns its
 * exit code. Commands that only look, such as the scan and the task list, work without the
 * instance guard. RunTask, RunDue and Restore take the guard and then fill FSession in a fixed
 * order: sync context, process-wide objects, stores. Single and due runs meet in RunOne, which
 * pumps the engine's callbacks on this thread until the run has ended and lets Report turn the
 * record into text and a code. OpenStores succeeds with a null Config when there is no
 * config.json, so code that uses Config has to allow for that or come after a task was found.
 */
#include "cli/KestrivoCli.h"

#include "app/AppGlobals.h"
#include "app/AppMail.h"
#include "app/InstanceGuard.h"
#include "app/RunOwner.h"
#include "backup/BackupEngine.h"
#include "backup/ClientTool.h"
#include "backup/RunProgress.h"
#include "backup/SchedulerUnit.h"
#include "backup/TaskEditorLogic.h"
#include "cli/CliCommon.h"
#include "cli/DestinationCommands.h"
#include "cli/HistoryCommand.h"
#include "cli/KeyCommands.h"
#include "cli/RestoreCommand.h"
#include "cli/TaskCommands.h"
#include "core/AppPaths.h"
#include "core/CommonTypes.h"
#include "core/DateTimeUtils.h"
#include "core/StrUtils.h"
#include "core/SyncContext.h"
#include "discovery/DBDetector.h"
#include "logging/Logger.h"
#include "persistence/ConfigManager.h"
#include "persistence/RememberedPassphrase.h"
#include "platform/Process.h"
#include "security/AuthManager.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <system_error>

#ifndef KESTRIVO_VERSION
// Fallback for a build that does not define the version; --version then prints "0" after the
// program name.
#define KESTRIVO_VERSION "0"
#endif

using cli::DescribeSchedule;
using cli::JoinNames;
using cli::kProgram;
using cli::LastRunText;
using cli::PrintTable;
using cli::TimeText;

namespace {

// At most 79 letters, so the line never wraps on a classic 80-column console
// (a wrapped line cannot be written over); cut between UTF-8 letters.
size_t Letters(const std::string& AText) {
    // Counts the bytes that start a letter. UTF-8 continuation bytes have the form 10xxxxxx and
    // are skipped, so "ü" (C3 BC) counts as 1: C3 & C0 is C0, BC & C0 is 80.
    return static_cast<size_t>(std::count_if(
        AText.begin(), AText.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string TerminalLine(const std::string& AText) {
    size_t letters = 0;
    for (size_t i = 0; i < AText.size(); ++i) {
        // The count goes up only on a byte that starts a letter, so the cut falls on the first
        // byte of the 80th letter and the 79 before it stay whole. Cutting by bytes could leave
        // half a Turkish letter at the end.
        if ((static_cast<unsigned char>(AText[i]) & 0xC0) != 0x80 && ++letters > 79) {
            return AText.substr(0, i);
        }
    }
    return AText;
}

// One string joined from adjacent literals. Run does not read it, so a new command, option or exit
// code has to be entered here by hand as well.
const char* const kHelp =
    "Kullanım: kestrivo-cli <komut> [seçenekler]\n"
    "\n"
    "Kestrivo'yu masaüstü olmadan kullanmak içindir; pencereyle aynı klasörü, günlüğü,\n"
    "config.json ve auth.json dosyalarını kullanır.\n"
    "\n"
    "Komutlar:\n"
    "  scan [--json]    Bu makinedeki veritabanı sunucularını listeler (--json: betikler için JSON).\n"
    "  tasks [--json]   Kayıtlı yedekleme görevlerini listeler (--json: betikler için JSON;\n"
    "                   şifre hiçbir zaman gösterilmez).\n"
    "  task add --name <ad> --type <tür> --database <veritabanı> --target <klasör> [seçenekler]\n"
    "                   Yeni görev ekler. Tür: mssql, postgresql, mysql, redis, firebird,\n"
    "                   interbase, oracle, db2. --database birden çok kez verilebilir.\n"
    "  task edit <görev adı> [seçenekler]\n"
    "                   Görevi değiştirir; yalnızca verilen seçenekler değişir. --name yeni ad\n"
    "                   verir; --database verilirse veritabanı listesi baştan yazılır.\n"
    "  task remove <görev adı>\n"
    "                   Görevi siler.\n"
    "  task show <görev adı> [--json]\n"
    "                   Görevin ayrıntılarını gösterir.\n"
    "  run <görev adı>  Görevi hemen çalıştırır; son ve sonraki yedekleme zamanlarını kaydeder,\n"
    "                   e-posta bildirimi açıksa bildirimi gönderir. Boşluk içeren adı tırnak\n"
    "                   içinde yazın. Adda büyük/küçük harf farkı yalnızca İngilizce harflerde\n"
    "                   gözetilmez; Türkçe harfler (ı, İ, ü, Ü ...) aynen yazılmalıdır.\n"
    "  run-due          Zamanı gelen bütün görevleri liste sırasıyla çalıştırır (dakikada bir\n"
    "                   çalışan bir zamanlayıcı için).\n"
    "  history [--json] [--task <görev adı>] [--limit N] [--failed]\n"
    "                   Çalıştırma geçmişini en yeniden eskiye listeler (Logs/runs.jsonl);\n"
    "                   --json: kayıtlar JSON dizisi olarak; --limit: en çok N kayıt (varsayılan 50,\n"
    "                   0 = hepsi); --failed: yalnızca başarısız çalıştırmalar.\n"
    "  dest add --name <ad> --type s3|sftp|folder [hedef seçenekleri]\n"
    "                   Yedeklerin kopyalanacağı yeni bir hedef ekler (aşağıya bakın).\n"
    "  dest test <hedef adı> [--accept-host-key]\n"
    "                   Hedefe küçük bir deneme dosyası yazar, geri okur, karşılaştırır ve siler.\n"
    "                   SFTP sunucusunun anahtarı ilk denemede gösterilir; --accept-host-key\n"
    "                   onu onaylayıp kaydeder. Değişen anahtar reddedilir.\n"
    "  dest remove <hedef adı>\n"
    "                   Hedefi siler; oraya yüklenmiş yedekler yerinde kalır.\n"
    "  dests [--json]   Kayıtlı hedefleri listeler (gizli bilgiler hiçbir zaman gösterilmez).\n"
    "  key init --passphrase-env <DEĞİŞKEN>\n"
    "                   Yedeklerin şifreleneceği anahtar çiftini bir kez oluşturur; gizli anahtar\n"
    "                   şifreleme parolasıyla şifrelenip saklanır. Parolayı ya da dışa aktarılan\n"
    "                   anahtarı kaybederseniz şifreli yedekler açılamaz.\n"
    "  key export --out <dosya> --passphrase-env <DEĞİŞKEN>\n"
    "                   Gizli anahtarı age anahtar dosyası olarak yazar (age -d -i <dosya>).\n"
    "  decrypt <dosya> --out <dosya> [--passphrase-env <DEĞİŞKEN>]\n"
    "                   Şifreli yedeği (.age) açar. Parola ortam değişkeninden okunur, komut\n"
    "                   satırına yazılmaz; --passphrase-env verilmezse Ayarlar'da \"Şifreleme\n"
    "                   parolasını cihazda hatırla\" ile bu cihazda saklanan parola kullanılır.\n"
    "  restore <çalıştırma kimliği> [--database <ad>] [--to <yeni ad>] [--overwrite <ad>]\n"
    "          [--from <hedef>] [--passphrase-env <DEĞİŞKEN>]\n"
    "                   Bir çalıştırmanın yedeğini sunucusuna geri yükler (kimlikler: history --json).\n"
    "                   Yedek yerel dosyadan, yoksa (ya da --from ile) bir hedeften indirilerek\n"
    "                   alınır; SHA-256 özeti kayıttakiyle karşılaştırılmadan sunucuya dokunulmaz.\n"
    "                   Varsayılan hedef yeni bir veritabanıdır: <veritabanı>_geri_<yyyymmdd_ssdd>\n"
    "                   (Firebird: aynı klasörde yeni bir dosya). --database: çalıştırmadaki\n"
    "                   veritabanlarından biri (verilmezse hepsi). Var olan bir veritabanının\n"
    "                   üzerine yalnızca adı --overwrite <ad> ile yeniden verilirse yüklenir. Redis\n"
    "                   yedeği çalışan sunucuya yüklenmez: --to <klasör> ile verilen klasöre\n"
    "                   kopyalanır ve yükleme adımları yazılır. Şifreli yedeğin (.age) parolası\n"
    "                   --passphrase-env ile ya da cihazda hatırlanan paroladan alınır.\n"
    "  --help           Bu yardımı gösterir.\n"
    "  --version        Sürümü gösterir.\n"
    "\n"
    "Görev seçenekleri (task add ve task edit):\n"
    "  --name <ad>              Görev adı; büyük/küçük harf farkıyla da olsa başka görevde olmamalı.\n"
    "  --type <tür>             Veritabanı türü.\n"
    "  --host <sunucu>          Sunucu (varsayılan: localhost; SQL Server adlı örnek: localhost\\AD).\n"
    "  --port <port>            1-65535; verilmezse istemcinin varsayılanı.\n"
    "  --user <kullanıcı>       Bağlanılacak kullanıcı.\n"
    "  --password-env <DEĞİŞKEN>\n"
    "                           Şifreyi bu ortam değişkeninden okur.\n"
    "  --password-stdin         Şifreyi standart girişin ilk satırından okur.\n"
    "                           Şifre komut satırına yazılmaz, gösterilmez; pencerenin sakladığı gibi\n"
    "                           korunarak saklanır.\n"
    "  --windows-auth           Yalnızca SQL Server: Windows kimlik doğrulaması (kullanıcı ve şifre\n"
    "                           olmadan).\n"
    "  --database <ad>          Yedeklenecek veritabanı; birden çok kez verilebilir.\n"
    "  --target <klasör>        Yedeklerin yazılacağı klasör (göreli yol, komutun verildiği klasöre\n"
    "                           göre tam yola çevrilir).\n"
    "  --schedule <ifade>       DAILY|02:00:00, WEEKLY|1|22:30:00 (1 = Pazartesi ... 7 = Pazar;\n"
    "                           haftada tek gün), MONTHLY|1|03:00:00 (ayın günü 1-31); off\n"
    "                           zamanlamayı kapatır. | işareti yüzünden ifadeyi tırnak içinde yazın.\n"
    "  --compress yes|no        Yedeği sıkıştırır (varsayılan: yes).\n"
    "  --enabled yes|no         Görev aktif mi (varsayılan: yes).\n"
    "  --encrypt yes|no         Yedeği şifreler (age; varsayılan: no). Şifreli görevde düz yedek\n"
    "                           dosyası bırakılmaz; önce key init gerekir.\n"
    "  --stall-timeout <süre>   Takılma süresi: yedekleme aracı bu kadar süre hiçbir ilerleme\n"
    "                           göstermezse (sunucu yanıt vermiyor) yedekleme durdurulur ve başarısız\n"
    "                           sayılır. Dakika (10, 10m) ya da saniye (30s); varsayılan 10 dakika.\n"
    "  --backup-type full|diff|log\n"
    "                           Yalnızca SQL Server: tam (varsayılan), fark ya da işlem günlüğü yedeği.\n"
    "                           Günlük yedeği FULL kurtarma modeli ister; fark yedeği olan bir\n"
    "                           veritabanının elle başlatılan tam yedeği COPY_ONLY alınır.\n"
    "  --keep-last <N>          Saklama: başarılı son N yedek kalır.\n"
    "  --keep-days <N>          Saklama: son N günün yedekleri kalır.\n"
    "  --keep-daily <N>, --keep-weekly <N>, --keep-monthly <N>\n"
    "                           Saklama: yedeği olan son N günün, ISO haftasının, ayın en yeni yedeği\n"
    "                           kalır. Başarılı bir yedeklemeden sonra hiçbir kuralın tutmadığı eski\n"
    "                           yedekler silinir; en yeni yedek hep kalır. 0-10000; 0 kuralı kapatır\n"
    "                           (varsayılan: hepsi 0, hiçbir yedek silinmez).\n"
    "  --destination <hedef>    Her yedeğin kopyalanacağı hedef; birden çok kez verilebilir, listeyi\n"
    "                           baştan yazar. --destination none hedefleri kaldırır.\n"
    "  --keep-local yes|no      Hedeflere yüklendikten sonra yerel yedek kalsın mı (varsayılan: yes).\n"
    "                           no ile bir yükleme başarısız olursa yedekleme başarısız sayılır ve o\n"
    "                           dosya silinmez.\n"
    "  --restore-test off|each|weekly\n"
    "                           Geri yükleme testi: başarılı bir yedeklemeden sonra yedek aynı sunucuda\n"
    "                           geçici bir veritabanına geri yüklenip denetlenir (PostgreSQL, MySQL:\n"
    "                           tablolar sayılır; Firebird: veritabanı açılır), geçici veritabanı\n"
    "                           ardından silinir. each: her yedeklemeden sonra; weekly: son başarılı\n"
    "                           test bir hafta ya da daha eskiyse; off: kapalı (varsayılan). Başarısız\n"
    "                           test yedeklemeyi uyarı yapar, yedek dosyası kalır.\n"
    "\n"
    "Hedef seçenekleri (dest add):\n"
    "  s3:     --endpoint <URL> --region <bölge> --bucket <kova> [--prefix <önek>]\n"
    "          --access-key <anahtar> --secret-env <DEĞİŞKEN> [--path-style] [--no-checksums]\n"
    "          (--no-checksums: parça başına Content-MD5 / SHA-256 göndermez; bunları reddeden\n"
    "          S3 uyumlu sunucular için.)\n"
    "  sftp:   --host <sunucu> [--port <port>] --user <kullanıcı> --path <uzak klasör>\n"
    "          (--password-env <DEĞİŞKEN> | --key-file <dosya> [--key-passphrase-env <DEĞİŞKEN>])\n"
    "          [--host-key SHA256:...]\n"
    "  folder: --path <klasör>  (yerel klasör, başka bir disk ya da ağ paylaşımı)\n"
    "  Gizli bilgiler (gizli anahtar, parola) komut satırına yazılmaz; adı verilen ortam\n"
    "  değişkeninden okunur ve korunarak saklanır.\n"
    "\n"
    "Çıkış kodları:\n"
    "  0  istenen her şey başarılı oldu\n"
    "  1  bir yedekleme (ya da geri yükleme) başarısız oldu\n"
    "  2  kullanım ya da yapılandırma hatası (bilinmeyen görev, geçersiz görev bilgisi, okunamayan ya da "
    "kaydedilemeyen yapılandırma)\n"
    "  3  Kestrivo penceresi (ya da başka bir kestrivo-cli çalıştırması) açık; zamanı gelen görevleri o "
    "yürütür, görevler değiştirilmez\n"
    "  130  Ctrl-C ya da SIGTERM ile kesildi\n";

// The error_code form does not throw for a path that cannot be examined; such a path, a missing
// one and a directory all give false.
bool FileExists(const std::string& APath) {
    std::error_code ec;
    return std::filesystem::is_regular_file(PathFromUtf8(APath), ec);
}

} // namespace

// What a command holds while it works. Released in reverse: the stores, the
// process-wide objects (the engine ends any run), the context, the guard last.
struct TKestrivoCli::TSession {
    // Declared first so that it is destroyed last: another process cannot get the guard while this
    // one still has its engine, log or stores open.
    std::unique_ptr<platform::TSingleInstance> Guard;
    // TAppGlobals receives this as a raw pointer, so it has to be created before Globals and
    // destroyed after it.
    std::unique_ptr<TPlainSyncContext> Ui;
    std::unique_ptr<TAppGlobals> Globals;
    // Config is built on *Auth, so Auth must exist first and go last of the two; OpenStores resets
    // them in the same order.
    std::unique_ptr<TAuthManager> Auth;
    // Null until OpenStores finds a config.json. A fresh installation without that file is a
    // normal state, not an error.
    std::unique_ptr<TConfigManager> Config;
    // Built by the first RunOne from the engine and *Config, and therefore declared after both.
    std::unique_ptr<TRunOwner> Runs;
};

// Starts with an empty session; each command fills in only what it needs. The streams are kept by
// reference and must outlive this object.
TKestrivoCli::TKestrivoCli(std::ostream& AOut, std::ostream& AErr)
    : FOut(AOut), FErr(AErr), FSession(std::make_unique<TSession>()) {}

// Defaulted here, not in the header, because deleting TSession through its unique_ptr needs the
// complete type, which only this file has.
TKestrivoCli::~TKestrivoCli() = default;

// AArgs holds the words after the program name, so AArgs[0] is the command and rest counts what
// follows it. Commands with few options are checked right here; the others get the remaining words
// and check them themselves.
int TKestrivoCli::Run(const std::vector<std::string>& AArgs) {
    if (AArgs.empty()) {
        return UsageError("Komut verilmedi.");
    }
    const std::string& command = AArgs[0];
    const size_t rest = AArgs.size() - 1;
    if (command == "--help" || command == "-h" || command == "help") {
        return Help();
    }
    if (command == "--version") {
        return Version();
    }
    if (command == "scan") {
        if (rest == 0 || (rest == 1 && AArgs[1] == "--json")) {
            // At this point rest is 0 or 1, and 1 means the word was --json, so the comparison
            // doubles as the flag.
            return Scan(rest == 1);
        }
        return UsageError("scan yalnızca --json seçeneğini alır.");
    }
    if (command == "tasks") {
        if (rest == 1 && AArgs[1] == "--json") {
            return cli::TTaskCommands(FOut, FErr, std::cin).ListJson();
        }
        return rest == 0 ? Tasks() : UsageError("tasks yalnızca --json seçeneğini alır.");
    }
    if (command == "task") {
        // Standard input is passed along because a task's password can be read from it with
        // --password-stdin.
        return cli::TTaskCommands(FOut, FErr, std::cin).Task({AArgs.begin() + 1, AArgs.end()});
    }
    if (command == "dest") {
        return cli::TDestinationCommands(FOut, FErr).Dest({AArgs.begin() + 1, AArgs.end()});
    }
    if (command == "dests") {
        return cli::TDestinationCommands(FOut, FErr).List({AArgs.begin() + 1, AArgs.end()});
    }
    if (command == "history") {
        if (!OpenStores()) {
            return kExitUsage;
        }
        std::vector<TBackupTask*> tasks;
        // Without a config.json the list stays empty and the journal is still shown; the tasks
        // serve only to match --task.
        if (FSession->Config) {
            tasks = FSession->Config->GetAllTasks();
        }
        return cli::History({AArgs.begin() + 1, AArgs.end()}, tasks, DefaultRunJournalPath(), FOut, FErr);
    }
    if (command == "key") {
        return cli::KeyCommand({AArgs.begin() + 1, AArgs.end()}, FOut, FErr);
    }
    if (command == "decrypt") {
        // The passphrase the window keeps on this device stands in for a
        // missing --passphrase-env.
        return cli::DecryptCommand(
            {AArgs.begin() + 1, AArgs.end()}, FOut, FErr, [this]() -> std::optional<std::string> {
                // The stores are opened only when this callback is called, so a decrypt that does
                // not ask for the remembered passphrase does not touch them. No readable
                // configuration means no passphrase, reported as nullopt.
                if (!OpenStores() || !FSession->Config) {
                    return std::nullopt;
                }
                return TRememberedPassphrase(*FSession->Config, *FSession->Auth).Recall();
            });
    }
    if (command == "run") {
        // Refuses a name that is missing, made of blanks or split into several words by absent
        // quotes. Trim is used only for the test; the name goes on as typed.
        if (rest != 1 || Trim(AArgs[1]).empty()) {
            return UsageError("run tek bir görev adı ister; boşluk içeren adı tırnak içinde yazın.");
        }
        return RunTask(AArgs[1]);
    }
    if (command == "restore") {
        return Restore({AArgs.begin() + 1, AArgs.end()});
    }
    if (command == "run-due") {
        return rest == 0 ? RunDue() : UsageError("run-due seçenek almaz.");
    }
    return UsageError("Bilinmeyen komut: " + command);
}

int TKestrivoCli::Help() {
    FOut << kHelp;
    return kExitOk;
}

int TKestrivoCli::Version() {
    FOut << kProgram << " " << KESTRIVO_VERSION << "\n";
    return kExitOk;
}

int TKestrivoCli::UsageError(const std::string& AMessage) {
    return cli::UsageError(FErr, AMessage);
}

// AExpected picks the stream only: RunDue passes true, RunTask false. The exit code is the same,
// so a script can tell the busy case either way.
int TKestrivoCli::Busy(bool AExpected) {
    // For run-due an open window is the normal case (its own scheduler runs
    // the due tasks), so the notice goes to standard output: a cron job that
    // drops standard output mails only real errors.
    (AExpected ? FOut : FErr) << "Kestrivo şu anda çalışıyor (pencere ya da başka bir kestrivo-cli "
                                 "çalıştırması). Pencere açıkken zamanı gelen görevleri penceredeki "
                                 "zamanlayıcı yürütür; bu komut hiçbir şey yapmadan çıkıyor.\n";
    return kExitBusy;
}

// Loads auth.json and config.json afresh, dropping what an earlier call loaded. Task pointers must
// be fetched again after each call, as RunDue does, and no call may follow the first RunOne, whose
// TRunOwner was built on the Config of that moment. Returns false, with the reason on the error
// stream, only when loading throws.
bool TKestrivoCli::OpenStores() {
    TSession& s = *FSession;
    s.Config.reset();
    s.Auth.reset();
    try {
        s.Auth = std::make_unique<TAuthManager>(GetAppPath("Config\\auth.json"));
        std::string configFile = GetAppPath("Config\\config.json");
        // A missing file leaves Config null and still counts as success, so callers check the
        // pointer as well as the return value.
        if (FileExists(configFile)) {
            s.Config = std::make_unique<TConfigManager>(configFile, *s.Auth);
            if (!FileExists(configFile)) {
                // The store set an unreadable file aside and starts empty; the
                // log may not be open, so say it here.
                FErr << "Uyarı: config.json okunamadı ve kenara alındı (Config klasöründe); görev "
                        "listesi boş.\n";
            }
        }
        return true;
    } catch (const std::exception& e) {
        FErr << "Konfigürasyon yüklenemedi: " << e.what() << "\n";
        s.Config.reset();
        return false;
    }
}

int TKestrivoCli::Scan(bool AJson) {
    TSession& s = *FSession;
    // Has to come before the detector, which is handed GlobalLogger, one of the process-wide
    // objects. No sync context is given, since no run is started here.
    s.Globals = std::make_unique<TAppGlobals>();
    TDBDetector detector(GlobalLogger);
    detector.ScanSystem();
    std::vector<TDetectedDatabase> found = detector.GetDetectedDatabases();
    if (AJson) {
        // The ordered variant writes the keys in the order they are inserted below; the plain json
        // type would sort them by name.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const TDetectedDatabase& db : found) {
            // A braced list of pairs that each begin with a string becomes a JSON object in
            // nlohmann, so each server is one object in the array.
            list.push_back({{"type", DatabaseTypeToString(db.DBType)},
                            {"service", db.ServiceName},
                            {"display_name", db.DisplayName},
                            {"instance", db.InstanceName},
                            {"running", db.IsRunning},
                            {"port", db.Port},
                            {"version", db.Version},
                            {"install_path", db.InstallPath}});
        }
        // Indents by 2 and leaves Turkish letters unescaped. With the replace handler, bytes that
        // are not valid UTF-8, which a service name or path may contain, become U+FFFD; the
        // default handler would throw and lose the whole list.
        FOut << list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
        return kExitOk;
    }
    // Reached only for the table. With --json an empty result has already been printed as [], so a
    // script gets valid JSON and not this sentence.
    if (found.empty()) {
        FOut << "Bu makinede veritabanı sunucusu bulunamadı.\n";
        return kExitOk;
    }
    std::vector<std::vector<std::string>> rows;
    for (const TDetectedDatabase& db : found) {
        rows.push_back({DatabaseTypeToString(db.DBType), db.ServiceName,
                        db.InstanceName.empty() ? "-" : db.InstanceName,
                        db.IsRunning ? "Çalışıyor" : "Durdurulmuş", std::to_string(db.Port)});
    }
    PrintTable(FOut, {"Tür", "Servis", "Örnek", "Durum", "Port"}, rows);
    FOut << "\nToplam " << detector.GetDatabaseCount() << " veritabanı sistemi tespit edildi, "
         << detector.GetRunningDatabaseCount() << " tanesi çalışıyor\n";
    return kExitOk;
}

int TKestrivoCli::Tasks() {
    // Only reads: no guard and no log, so it may run beside the window.
    if (!OpenStores()) {
        return kExitUsage;
    }
    std::vector<TBackupTask*> tasks;
    // A missing config.json and a configuration without tasks end in the same message and exit
    // code 0.
    if (FSession->Config) {
        tasks = FSession->Config->GetAllTasks();
    }
    if (tasks.empty()) {
        FOut << "Henüz görev oluşturulmadı\n";
        return kExitOk;
    }
    std::vector<std::vector<std::string>> rows;
    for (const TBackupTask* task : tasks) {
        rows.push_back({task->TaskName(), DatabaseTypeToString(task->DatabaseType()),
                        task->DatabaseList().Empty() ? "-" : JoinNames(task->DatabaseList().Items(), ", "),
                        DescribeSchedule(*task), TimeText(task->LastSuccessTime()), LastRunText(*task),
                        TimeText(task->NextBackupTime())});
    }
    PrintTable(FOut,
               {"Görev Adı", "Veritabanı", "Veritabanları", "Zamanlama", "Son Başarılı Yedek", "Son Deneme",
                "Sonraki Yedekleme"},
               rows);
    return kExitOk;
}

// Dereferences Config without a check, so it may be called only after a task has been found in it,
// which both callers see to. Must come before RunOne, as the notice is sent in the course of the
// run. With mail switched off nothing is started.
void TKestrivoCli::StartMail() {
    TMailSettings settings = StoredMailSettings(*FSession->Config);
    if (settings.Enabled) {
        FSession->Globals->StartMail(settings);
    }
}

// Runs one named task now, whether or not it is due. The guard comes first, so that a second
// process stops before it opens the log or reads the stores; the later steps each need what the
// earlier ones created.
int TKestrivoCli::RunTask(const std::string& AName) {
    TSession& s = *FSession;
    s.Guard = TakeInstanceGuard(GetAppBasePath(), kHolderCommand);
    if (!s.Guard->Acquired()) {
        return Busy(false);
    }
    s.Ui = std::make_unique<TPlainSyncContext>();
    // The context is handed over here because the engine delivers its callbacks through it; RunOne
    // then processes them on this thread.
    s.Globals = std::make_unique<TAppGlobals>(std::string(), s.Ui.get());
    if (!OpenStores()) {
        return kExitUsage;
    }
    TBackupTask* found = cli::FindTaskOrSay(s.Config.get(), AName, FErr);
    if (found == nullptr) {
        return kExitUsage;
    }
    StartMail();
    return RunOne(*found, TRunTrigger::Cli);
}

// Works in two passes. The first reads the configuration without the guard and ends there if
// nothing is due or unplanned; the second reads it again under the guard, because the window or
// another command may have run or changed tasks in between. Only the second pass changes or runs
// anything.
int TKestrivoCli::RunDue() {
    TSession& s = *FSession;
    // A look first, without the guard and without the log: a timer calls this
    // every minute, and a minute with nothing to do leaves no trace.
    auto dueAndUnplanned = [&](std::vector<TBackupTask*>& ADue, std::vector<TBackupTask*>& AUnplanned) {
        // The lambda reaches Config through the session, so after the second OpenStores it sees
        // the new one. Both lists are emptied first, which drops the pointers taken from the old
        // Config.
        ADue.clear();
        AUnplanned.clear();
        if (!s.Config) {
            return;
        }
        for (TBackupTask* task : s.Config->GetAllTasks()) {
            if (TScheduler::IsTaskDue(*task)) {
                // A next time of 0 or less means the task was never planned. It is not due by that
                // alone; it is only given a time below.
                ADue.push_back(task);
            } else if (task->Enabled() && task->ScheduleEnabled() && task->NextBackupTime() <= 0) {
                // A scheduled task the window stored before it planned it.
                TBackupTask planned(*task);
                // Tried on a copy, so this look leaves the stored task as it is. A schedule that
                // yields no next time is left out; otherwise each minute's call would find it
                // again, take the guard and open the log for nothing.
                TScheduler::UpdateTaskNextRun(planned);
                if (planned.NextBackupTime() > 0) {
                    AUnplanned.push_back(task);
                }
            }
        }
    };
    if (!OpenStores()) {
        return kExitUsage;
    }
    std::vector<TBackupTask*> due;
    std::vector<TBackupTask*> unplanned;
    dueAndUnplanned(due, unplanned);
    if (due.empty() && unplanned.empty()) {
        FOut << "Zamanı gelen görev yok.\n";
        return kExitOk;
    }
    s.Guard = TakeInstanceGuard(GetAppBasePath(), kHolderCommand);
    if (!s.Guard->Acquired()) {
        // The due list is from the read before the guard. If it is empty the caller gets 0, not
        // the busy code, as no backup is being held up.
        if (due.empty()) {
            // Only planning was left, and the running window plans for itself.
            FOut << "Zamanı gelen görev yok.\n";
            return kExitOk;
        }
        SayWhenHeldTooLong(due);
        return Busy(true);
    }

    // Under the guard: the log, and the configuration read again, as it is now.
    s.Ui = std::make_unique<TPlainSyncContext>();
    s.Globals = std::make_unique<TAppGlobals>(std::string(), s.Ui.get());
    if (!OpenStores()) {
        return kExitUsage;
    }
    // Collected anew from the configuration just read; a task that the other process ran in the
    // meantime is no longer due.
    dueAndUnplanned(due, unplanned);
    if (!unplanned.empty()) {
        for (TBackupTask* task : unplanned) {
            // This time on the stored task itself. Tasks planned here are not added to due; a
            // later call runs them when their time has come.
            TScheduler::UpdateTaskNextRun(*task);
            LogInfo("Zamanlayıcı", "\"" + task->TaskName() + "\" görevinin sonraki çalışması planlandı: " +
                                       TimeText(task->NextBackupTime()));
            FOut << "\"" << task->TaskName()
                 << "\" görevinin sonraki çalışması planlandı: " << TimeText(task->NextBackupTime()) << "\n";
        }
        try {
            // One save for all new times, before any backup starts. If it fails the command ends
            // with the configuration error and the due tasks are not run in this call.
            s.Config->Save();
        } catch (const std::exception& e) {
            FErr << "Konfigürasyon kaydedilemedi: " << e.what() << "\n";
            return kExitUsage;
        }
    }
    // Possible even though the first look found work: it may have been planning only, or the due
    // tasks were run before the guard was obtained.
    if (due.empty()) {
        FOut << "Zamanı gelen görev yok.\n";
        return kExitOk;
    }
    StartMail();
    int code = kExitOk;
    for (TBackupTask* task : due) {
        // Looked at before each task, so after Ctrl-C no further one is started. The 130 it gives
        // outweighs the results so far.
        if (platform::InterruptRequested()) {
            FErr << "Kesildi: kalan görevler çalıştırılmadı.\n";
            code = std::max(code, kExitCancelled);
            break;
        }
        // A failed task does not stop the ones after it, and the highest code wins: results 0, 1,
        // 0 end as 1, and a single 2 among them ends as 2.
        code = std::max(code, RunOne(*task, TRunTrigger::Scheduled));
    }
    return code;
}

int TKestrivoCli::Restore(const std::vector<std::string>& AArgs) {
    cli::TRestoreArguments arguments;
    // Done before the guard is taken, so a mistyped command line is reported even while the window
    // is open. The parsed values serve only this check; cli::Restore is given the words
    // themselves.
    if (!cli::ReadRestoreArguments(AArgs, arguments, FErr)) {
        return kExitUsage;
    }
    TSession& s = *FSession;
    // A restore runs the engines' tools against the servers like a run does: one at a time.
    s.Guard = TakeInstanceGuard(GetAppBasePath(), kHolderCommand);
    // Has its own message because the text in Busy speaks of due tasks; the exit code is the same.
    if (!s.Guard->Acquired()) {
        FErr
            << "Kestrivo şu anda çalışıyor (pencere ya da başka bir kestrivo-cli çalıştırması); geri yükleme "
               "başlatılmadı. Onun bitmesini bekleyin ya da pencereyi kapatın.\n";
        return kExitBusy;
    }
    s.Ui = std::make_unique<TPlainSyncContext>();
    s.Globals = std::make_unique<TAppGlobals>(std::string(), s.Ui.get());
    if (!OpenStores()) {
        return kExitUsage;
    }
    // Must stay below the guard: another kestrivo-cli restore still at work holds it, and its
    // files must not be removed.
    RemoveStalePrivateToolFiles(); // what a killed restore left in Config/Temp
    size_t shown = 0;
    return cli::Restore(
        AArgs, s.Config.get(), DefaultRunJournalPath(), FOut, FErr,
        [this]() -> std::optional<std::string> {
            // Config is null when there is no config.json; the restore still goes ahead, only
            // without a remembered passphrase.
            if (!FSession->Config) {
                return std::nullopt;
            }
            return TRememberedPassphrase(*FSession->Config, *FSession->Auth).Recall();
        },
        [this, &shown](bool AEnded) {
            // Called with true when the progress line has to go and with false to redraw it. It
            // writes to the local shown above, so it must not be kept beyond this call.
            if (AEnded) {
                ClearProgressLine(shown);
            } else {
                ShowProgressLine(shown);
            }
        });
}

// Tells a stuck command run from ordinary waiting. It only warns, and RunDue then reports busy as
// usual. The warning goes to the error stream, unlike the busy notice, so a cron job that drops
// standard output still mails it.
void TKestrivoCli::SayWhenHeldTooLong(const std::vector<TBackupTask*>& ADue) {
    // A window holds the guard for hours as a matter of course; a command run
    // that holds it longer than any task's stall limit should have ended.
    const TGuardHolder holder = ReadGuardHolder(GetAppBasePath());
    // Nothing is said when a window holds the guard or when the start time is not known, since no
    // duration could be worked out.
    if (holder.Kind != kHolderCommand || holder.Since <= 0) {
        return;
    }
    int limit = 0;
    for (const TBackupTask* task : ADue) {
        // The largest limit among the due tasks is the measure, so a long limit on one task delays
        // the warning for all of them.
        limit = std::max(limit, task->StallTimeoutSeconds());
    }
    const int64_t held = SecondsBetween(Now(), holder.Since);
    // With a limit of 600 seconds, a holder of 905 seconds is reported as 15 minutes (whole
    // minutes, rounded down); exactly 600 stays silent. A limit of 0 gives no warning.
    if (limit > 0 && held > limit) {
        FErr << "Uyarı: başka bir kestrivo-cli çalıştırması " << TimeText(holder.Since)
             << " zamanından beri (" << held / 60 << " dakika) sürüyor; bu, görevlerin takılma süresinden ("
             << task_editor::StallTimeoutText(limit)
             << ") uzun. Zamanı gelen görevler o bitene kadar çalıştırılamıyor; o işlemi denetleyin.\n";
    }
}

// Runs one task from start to report and returns its exit code. Needs Ui, Globals and Config in
// the session. Although the work goes on in the engine, the call blocks until the run has ended,
// which is what makes run-due go through its tasks one after another.
int TKestrivoCli::RunOne(const TBackupTask& ATask, TRunTrigger ATrigger) {
    TSession& s = *FSession;
    // Created at the first run and kept for the rest of the process, so run-due cleans up
    // leftovers once, before its first task, and not between tasks.
    if (!s.Runs) {
        s.Runs = std::make_unique<TRunOwner>(*GlobalBackupEngine, *s.Config);
        s.Runs->SetPassphraseSource(
            [this] { return TRememberedPassphrase(*FSession->Config, *FSession->Auth).Recall(); });
        s.Runs->RemoveLeftovers();
    }
    TBackupEngine& engine = *GlobalBackupEngine;
    FOut << "\"" << ATask.TaskName() << "\" görevi başlatılıyor ("
         << DatabaseTypeToString(ATask.DatabaseType()) << ", hedef: " << ATask.BackupPath() << ")\n";
    // Output to a pipe or file is buffered; without the flush this line might appear only after a
    // long backup.
    FOut.flush();

    std::optional<TRunRecord> finished;
    // Set anew for each run. The percent sign before the number, as in [%45], is the Turkish way
    // of writing it.
    engine.SetOnProgress(
        TBackupProgressCallback::FromFunction(this, [this](const std::string& AMessage, int32_t APercent) {
            FOut << "  [%" << APercent << "] " << AMessage << "\n";
            FOut.flush();
        }));
    // The listener writes to the local variable finished, so it has to be removed on each way out
    // of this method; a later run would otherwise write to a variable that is gone.
    const int listener = s.Runs->AddListener([&finished](const TRunRecord& ARecord) { finished = ARecord; });
    try {
        // A start that throws is reported as a failed backup, not passed on, so run-due can
        // continue with its next task.
        s.Runs->Start(ATask, ATrigger);
    } catch (const std::exception& e) {
        s.Runs->RemoveListener(listener);
        FErr << e.what() << "\n";
        return kExitBackupFailed;
    }
    // The engine hands its callbacks to this thread and stays running until
    // the completion has run here: run them until the run has ended.
    size_t shown = 0; // letters of the progress line on the terminal
    int ticks = 0;
    while (s.Runs->IsRunning()) {
        s.Ui->ProcessPending(100);
        // Redraws on the 5th, 10th, 15th pass and so on; the callbacks are still processed on each
        // pass.
        if (++ticks % 5 == 0) {
            ShowProgressLine(shown);
        }
    }
    // Before Report, whose text would otherwise start on top of what is left of the progress line.
    ClearProgressLine(shown);
    s.Runs->RemoveListener(listener);
    engine.SetOnProgress(TBackupProgressCallback());
    // The run ended but no record reached the listener. As success cannot be shown, it counts as a
    // failed backup.
    if (!finished) {
        FErr << "Yedeklemenin sonucu alınamadı.\n";
        return kExitBackupFailed;
    }
    return Report(*finished);
}

// Draws the state of the current run over the previous line. AShown is the caller's memory of how
// many letters are on the terminal; it stays 0 when the progress line is switched off, and
// ClearProgressLine then writes nothing either.
void TKestrivoCli::ShowProgressLine(size_t& AShown) {
    if (!FProgressLine) {
        return;
    }
    const TRunProgressSnapshot progress = TRunProgress::Current().Snapshot();
    if (progress.Running) {
        const std::string line = TerminalLine(ProgressText(progress));
        const size_t letters = Letters(line);
        // The carriage return goes back to the start of the line and blanks cover what a longer
        // line left behind: after 40 letters, a line of 30 is followed by 10. The comparison is
        // needed because the unsigned subtraction would wrap to a huge count when the new line is
        // longer.
        FOut << "\r" << line << std::string(AShown > letters ? AShown - letters : 0, ' ');
        FOut.flush();
        AShown = letters;
    }
}

void TKestrivoCli::ClearProgressLine(size_t& AShown) {
    if (AShown > 0) {
        // Overwrites the line with blanks and returns to its start, so the next text begins in the
        // first column. Setting AShown to 0 makes a second call harmless.
        FOut << "\r" << std::string(AShown, ' ') << "\r";
        FOut.flush();
        AShown = 0;
    }
}

// Prints the outcome of a finished run and derives the exit code from it. Only the backup's result
// and a failure to save the task's times affect the code; a journal or mail failure is just
// reported.
int TKestrivoCli::Report(const TRunRecord& ARecord) {
    const TBackupResult& result = ARecord.Result;
    int code = kExitOk;
    // Tested before Success, so a cancelled run gives the cancelled code whatever the other flag
    // says.
    if (result.Cancelled) {
        FErr << result.ErrorMessage << "\n";
        code = kExitCancelled;
    } else if (result.Success) {
        FOut << "Yedekleme tamamlandı: " << result.BackupFilePath << " (" << result.BackupSize << " bayt, "
             << result.Duration << " sn)\n";
        for (const TBackupFileRecord& file : result.Files) {
            FOut << "  " << file.Path << " (" << file.Size
                 << " bayt, SHA-256: " << (file.Sha256.empty() ? "-" : file.Sha256) << ")\n";
        }
    } else {
        FErr << "Yedekleme başarısız: " << result.ErrorMessage << "\n";
        code = kExitBackupFailed;
    }
    if (!ARecord.Journaled) {
        FErr << "Çalıştırma geçmişe yazılamadı; ayrıntı günlükte: " << GlobalLogger->LogFile() << "\n";
    }
    if (ARecord.Recorded) {
        // The times are read from the stored task, which carries the new ones after the run. If
        // the task is not found, the line is left out.
        if (const TBackupTask* task = FSession->Config->GetTask(ARecord.TaskID)) {
            FOut << "Son başarılı yedek: " << TimeText(task->LastSuccessTime())
                 << ", sonraki yedekleme: " << TimeText(task->NextBackupTime()) << "\n";
        }
    } else if (!ARecord.TaskGone) {
        FErr << "Görevin yedekleme zamanları kaydedilemedi: " << ARecord.SaveError << "\n";
        // Raises the code but does not lower it: a good backup whose times could not be saved goes
        // from 0 to 2, a failed one from 1 to 2, and a cancelled one stays at 130. A task that is
        // gone has no times to save and is passed over in silence.
        code = std::max(code, kExitUsage);
    }
    switch (ARecord.Mail) {
    case TMailNotice::mnSent:
        FOut << "Bildirim e-postası gönderildi.\n";
        break;
    case TMailNotice::mnFailed:
        FErr << "Bildirim e-postası gönderilemedi; ayrıntı günlükte: " << GlobalLogger->LogFile() << "\n";
        break;
    case TMailNotice::mnUnavailable:
        FErr << "E-posta bildirimi bu derlemede kullanılamıyor (e-posta gönderimi yok); bildirim "
                "gönderilmedi.\n";
        break;
    // Neither state has an outcome to tell the user, so nothing is printed for them.
    case TMailNotice::mnNotSent:
    case TMailNotice::mnQueued:
        break;
    }
    return code;
}
