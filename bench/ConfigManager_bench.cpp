// Loading and saving a configuration of 1,000 tasks, against parsing and
// dumping the same document with nlohmann-json alone. Password protection is
// measured apart: the main pair stores empty passwords.
#include "core/JsonText.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "platform/AtomicFile.h"
#include "platform/DataProtection.h"
#include "platform/Guid.h"
#include "security/AuthManager.h"
#include "security/ProtectedString.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr int kTasks = 1000;

// One folder with a key, a credential store and a config file of 1,000 tasks
// written by the store itself.
struct TFixture {
    // Holds the configuration, the credential store and, in the plain fixture, also the protection
    // key that both fixtures use.
    fs::path Dir;
    std::unique_ptr<TAuthManager> Auth;
    std::unique_ptr<TConfigManager> Config;
    std::string Text; // the file as the store writes it

    // Writes a first config file by hand, opens it through the manager and has the manager save it
    // again. Text is read last, so it holds the manager's own output and not the hand-made
    // document.
    explicit TFixture(bool withPasswords) {
        Dir = fs::temp_directory_path() / ("kestrivo-bench-" + platform::NewGuidString().substr(1, 8));
        fs::create_directories(Dir / "Config");
        if (!withPasswords) {
            // The setting holds for the whole process, so only one fixture may make it. It has to
            // come before the first ProtectString call, which is why Protected() builds the plain
            // fixture first.
            platform::SetDataProtectionKeyFolder(Dir / "Key"); // the protected fixture shares it
        }
        Auth = std::make_unique<TAuthManager>(PathToUtf8(Dir / "Config/auth.json"));

        TJson root = TJson::object();
        root["tasks"] = TJson::array();
        for (int i = 0; i < kTasks; ++i) {
            TJson task = TJson::object();
            task["task_id"] = platform::NewGuidString();
            task["task_name"] = "Günlük yedek " + std::to_string(i);
            // Odd tasks are SQL Server and even ones PostgreSQL, so both engine names occur 500
            // times.
            task["database_type"] = i % 2 ? "Microsoft SQL Server" : "PostgreSQL";
            task["connection"] = {
                {"host", "SUNUCU\\SQLEXPRESS"},
                {"service_name", "MSSQL$SQLEXPRESS"},
                {"port", 1433},
                {"username", "sa"},
                {"password", withPasswords ? ProtectString("Şifre/" + std::to_string(i)) : ""},
                {"database_name", "Muhasebe"}};
            task["databases"] = TJson::array({"Muhasebe", "Personel", "Stok"});
            task["backup_path"] = "D:\\Yedekler\\Günlük/" + std::to_string(i);
            task["compress_backup"] = true;
            task["schedule_enabled"] = true;
            task["schedule_expression"] = "DAILY|02:30";
            // Times are in days, so i / 1440.0 moves each task on by one minute: task 720 gets
            // 46371.5 + 0.5 = 46372.0. The next backup is one day after the last for each task.
            task["last_backup_time"] = 46371.5 + i / 1440.0;
            task["next_backup_time"] = 46372.5 + i / 1440.0;
            task["enabled"] = true;
            root["tasks"].push_back(std::move(task));
        }
        root["mail_settings"] = TJson::object();
        root["general_settings"] = {{"ShowNotifications", "true"}};
        platform::WriteFileAtomically(Dir / "Config/config.json", FormatJsonFile(root), true);
        Config = std::make_unique<TConfigManager>(PathToUtf8(Dir / "Config/config.json"), *Auth);
        Config->Save();
        // Opened in binary mode so that the text matches the file byte for byte; the baselines
        // skip a fixed number of bytes at its start.
        std::ifstream in(Dir / "Config/config.json", std::ios::binary);
        Text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ~TFixture() {
        // The manager was built on *Auth, so it goes first. Both are released before the folder
        // with their files is deleted.
        Config.reset();
        Auth.reset();
        std::error_code ec;
        // The overload with an error code does not throw on a file system error, which matters in
        // a destructor.
        fs::remove_all(Dir, ec);
    }
};

TFixture& Plain() {
    static TFixture fixture(false);
    return fixture;
}
TFixture& Protected() {
    // Called for its side effect: it sets the key folder before the fixture below protects its
    // passwords. As statics are destroyed in reverse order, the plain fixture, whose folder holds
    // the key, also goes last.
    Plain();
    static TFixture fixture(true);
    return fixture;
}

void BM_ConfigLoad(benchmark::State& state) {
    // Argument 0 picks empty passwords and 1 protected ones. The fixture is built here on first
    // use, before the timed loop.
    TFixture& f = state.range(0) ? Protected() : Plain();
    for (auto _ : state) {
        f.Config->Reload();
        benchmark::DoNotOptimize(f.Config->Tasks().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.Text.size()));
}
// Registers two runs, reported as passwords:0 and passwords:1; their difference shows what the
// 1,000 protected passwords cost.
BENCHMARK(BM_ConfigLoad)->Arg(0)->Arg(1)->ArgName("passwords")->Unit(benchmark::kMillisecond);

void BM_ConfigSave(benchmark::State& state) {
    TFixture& f = state.range(0) ? Protected() : Plain();
    for (auto _ : state) {
        // Saves what the manager holds to its own file on each pass; no task is changed in
        // between.
        f.Config->Save();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.Text.size()));
}
BENCHMARK(BM_ConfigSave)->Arg(0)->Arg(1)->ArgName("passwords")->Unit(benchmark::kMillisecond);

// The baseline: the same document parsed and dumped by nlohmann-json alone,
// in memory.
void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = Plain().Text;
    for (auto _ : state) {
        // Parsing starts after the first three bytes of the file text. What follows them must be a
        // complete JSON document, otherwise parse throws.
        nlohmann::json doc = nlohmann::json::parse(text.begin() + 3, text.end());
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
    const std::string& text = Plain().Text;
    // Parsed once outside the loop, so only the dump is timed. The rate below is still based on
    // the size of the file text, not on that of the dumped string.
    nlohmann::json doc = nlohmann::json::parse(text.begin() + 3, text.end());
    for (auto _ : state) {
        std::string out = doc.dump(2);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseAndDump(benchmark::State& state) {
    const std::string& text = Plain().Text;
    for (auto _ : state) {
        nlohmann::json doc = nlohmann::json::parse(text.begin() + 3, text.end());
        std::string out = doc.dump(2);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_NlohmannParseAndDump)->Unit(benchmark::kMillisecond);

// The parts of a save: the layout writer alone, and the atomic replacement
// of the file (write, flush to disk, rename).
void BM_LayoutWriter(benchmark::State& state) {
    const std::string& text = Plain().Text;
    // Takes the whole text, unlike the nlohmann-json baselines, which skip its first bytes. The
    // result is dereferenced unchecked, so the text has to be valid.
    TJson doc = *ParseJsonText(text);
    for (auto _ : state) {
        std::string out = FormatJsonFile(doc);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_LayoutWriter)->Unit(benchmark::kMillisecond);

void BM_AtomicWrite(benchmark::State& state) {
    TFixture& f = Plain();
    for (auto _ : state) {
        // Writes to a file of its own, so the config.json that the load and save benchmarks use
        // stays untouched.
        platform::WriteFileAtomically(f.Dir / "Config/copy.json", f.Text, true);
    }
}
BENCHMARK(BM_AtomicWrite)->Unit(benchmark::kMillisecond);

// Protection of one password, apart.
void BM_ProtectString(benchmark::State& state) {
    // Only the side effect is wanted: the key folder must be set before ProtectString is called,
    // also when this benchmark is run alone through a filter.
    Plain();
    for (auto _ : state) {
        std::string form = ProtectString("Şifre/123");
        benchmark::DoNotOptimize(form);
    }
}
BENCHMARK(BM_ProtectString);

void BM_UnprotectString(benchmark::State& state) {
    Plain();
    // Protected once before the loop, so the passes time only the way back to the plain text.
    std::string form = ProtectString("Şifre/123");
    for (auto _ : state) {
        std::string plain = UnprotectString(form);
        benchmark::DoNotOptimize(plain);
    }
}
BENCHMARK(BM_UnprotectString);

} // namespace
