/*
 * Calls the command line's text helpers directly, without starting the program, and compares whole
 * strings, so a changed space or letter in a schedule's wording or a table's layout fails.
 */
#include "cli/CliCommon.h"

#include "core/CommonTypes.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(CliCommon, DescribesSchedulesInWords) {
    // A schedule that is switched off or empty reads Pasif, while a disabled task keeps its
    // schedule's words and gains a suffix.
    struct Case {
        bool scheduled;
        std::string expression;
        bool enabled;
        std::string text;
    } cases[] = {
        {true, "DAILY|02:30:00", true, "Her gün 02:30:00"},
        {true, "WEEKLY|1|23:00:00", true, "Her Pazartesi 23:00:00"},
        {true, "WEEKLY|3|23:00:00", true, "Her Çarşamba 23:00:00"},
        {true, "WEEKLY|7|06:00:00", true, "Her Pazar 06:00:00"},
        {true, "MONTHLY|31|04:15:00", true, "Her ayın 31. günü 04:15:00"},
        {true, "WEEKLY|8|04:15:00", true, "WEEKLY|8|04:15:00"}, // no such day: as it is
        {true, "HOURLY|1", true, "HOURLY|1"},
        {true, "", true, "Pasif"},
        {false, "DAILY|02:30:00", true, "Pasif"},
        {true, "DAILY|02:30:00", false, "Her gün 02:30:00 (görev pasif)"},
    };
    for (const Case& c : cases) {
        TBackupTask task;
        task.SetScheduleEnabled(c.scheduled);
        task.SetScheduleExpression(c.expression);
        task.SetEnabled(c.enabled);
        EXPECT_EQ(cli::DescribeSchedule(task), c.text) << c.expression;
    }
}

TEST(CliCommon, TableColumnsLineUpInCharacters) {
    std::ostringstream out;
    // The widest cell, Günlük Şişli, is 12 characters but 16 bytes in UTF-8, so padding by bytes
    // would shift the second column. An empty last cell leaves no spaces behind x.
    cli::PrintTable(out, {"Ad", "Tür"}, {{"Günlük Şişli", "Redis"}, {"x", ""}});
    EXPECT_EQ(out.str(), "Ad            Tür\n"
                         "------------  -----\n"
                         "Günlük Şişli  Redis\n"
                         "x\n");
}
