// "kestrivo-cli history", run as the real program after real runs: the
// journal's records newest first as JSON and as a table, the filters, the
// one-time import of older files, and wrong options.
#include "cli/HistoryCommand.h"

#include "core/StrUtils.h"
#include "platform/Sha256.h"
#include "support/CliProgram.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace testing_support;

using HistoryTest = TCliFixture;

TEST_F(HistoryTest, ListsTheRunsNewestFirstAsJsonAndAsATable) {
    StoreTasks({{"Gece", dtOracle, {"app"}}, {"Bozuk", dtOracle, {"app"}}});
    // A backup from before the journal existed.
    fs::create_directories(PathFromUtf8(Target("Gece")));
    // Written before the first command, so that the import finds it. Its text is 10 bytes long,
    // the size expected of the imported record below.
    WriteFileBytes(PathFromUtf8(Target("Gece")) / "Gece_20250101_020000.dmp", "eski yedek");
    // Makes this task's run fail, which gives the history one failure to show and to filter by.
    BlockTarget("Bozuk");
    ASSERT_EQ(Cli({"run", "Gece"}).Code, 0u);
    ASSERT_EQ(Cli({"run", "Bozuk"}).Code, 1u);

    TCliRun json = Cli({"history", "--json"});
    ASSERT_EQ(json.Code, 0u) << json.Err;
    nlohmann::json list = nlohmann::json::parse(json.Out);
    // Two runs and the imported file. Newest first, that is Bozuk, then Gece, then the old file,
    // whose trigger is found instead of cli.
    ASSERT_EQ(list.size(), 3u) << json.Out;
    EXPECT_EQ(list[0]["task"], "Bozuk");
    EXPECT_EQ(list[0]["outcome"], "failure");
    EXPECT_EQ(list[0]["trigger"], "cli");
    EXPECT_FALSE(list[0]["error"].get<std::string>().empty());
    EXPECT_EQ(list[1]["task"], "Gece");
    EXPECT_EQ(list[1]["outcome"], "success");
    EXPECT_EQ(list[1]["engine"], "oracle");
    ASSERT_EQ(list[1]["files"].size(), 1u);
    const fs::path written = PathFromUtf8(list[1]["files"][0]["path"].get<std::string>());
    // Hash and size are worked out again from the file on disk, so the record must describe the
    // file that was really written.
    EXPECT_EQ(list[1]["files"][0]["sha256"], platform::Sha256Hex(platform::Sha256OfFile(written)));
    EXPECT_EQ(list[1]["files"][0]["size"], fs::file_size(written));
    EXPECT_EQ(list[2]["trigger"], "found");
    EXPECT_EQ(list[2]["files"][0]["size"], 10);
    EXPECT_EQ(list[0]["id"].get<std::string>().size(), 38u);

    // The filters, and the import not repeated by a later start.
    nlohmann::json failed = nlohmann::json::parse(Cli({"history", "--json", "--failed"}).Out);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["task"], "Bozuk");
    nlohmann::json gece = nlohmann::json::parse(Cli({"history", "--task", "gece", "--json"}).Out);
    // The name is matched without regard to ASCII case and gives the run and the imported file. A
    // second import of that file would make it three.
    EXPECT_EQ(gece.size(), 2u);
    nlohmann::json one = nlohmann::json::parse(Cli({"history", "--json", "--limit", "1"}).Out);
    ASSERT_EQ(one.size(), 1u);
    // The limit keeps the newest record, not the oldest.
    EXPECT_EQ(one[0]["id"], list[0]["id"]);

    TCliRun table = Cli({"history"});
    ASSERT_EQ(table.Code, 0u);
    std::vector<std::string> lines = Lines(table.Out);
    ASSERT_GE(lines.size(), 4u) << table.Out;
    EXPECT_TRUE(StartsWith(lines[0], "Başlangıç")) << lines[0];
    EXPECT_NE(lines[2].find("Bozuk"), std::string::npos);
    EXPECT_NE(lines[2].find("Başarısız"), std::string::npos);
    EXPECT_NE(lines[3].find("Başarılı"), std::string::npos);
}

TEST_F(HistoryTest, AnEmptyHistoryAndWrongOptions) {
    TCliRun empty = Cli({"history"});
    EXPECT_EQ(empty.Code, 0u);
    EXPECT_EQ(empty.Out, "Geçmişte kayıt yok.\n");
    // With --json an empty history is still a valid empty array, so a script can parse it without
    // a special case.
    EXPECT_EQ(Cli({"history", "--json"}).Out, "[]\n");
    // A negative limit, options without their value, a limit that is no number, an unknown option
    // and a blank task name.
    const std::vector<std::vector<std::string>> wrong = {
        {"history", "--limit", "-1"}, {"history", "--limit"}, {"history", "--limit", "çok"},
        {"history", "--task"},        {"history", "--yeni"},  {"history", "--task", " "}};
    for (const auto& args : wrong) {
        TCliRun run = Cli(args);
        EXPECT_EQ(run.Code, 2u) << args.back();
        // Each refusal also points to the help.
        EXPECT_NE(run.Err.find("kestrivo-cli --help"), std::string::npos) << run.Err;
    }
}

// The runs above end only in success or failure, so the words for the other two outcomes are
// checked here directly.
TEST(HistoryText, OutcomeWords) {
    EXPECT_EQ(cli::OutcomeText("success"), "Başarılı");
    EXPECT_EQ(cli::OutcomeText("warning"), "Uyarı");
    EXPECT_EQ(cli::OutcomeText("failure"), "Başarısız");
    EXPECT_EQ(cli::OutcomeText("cancelled"), "İptal");
}
