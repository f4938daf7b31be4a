#pragma once
// What the command's parts share: how times, schedules and tables are shown,
// the usage error, and finding a stored task by the name the user typed.

#include "core/DateTimeUtils.h"

#include <iosfwd>
#include <string>
#include <vector>

class TBackupTask;
class TConfigManager;

namespace cli {

inline constexpr const char* kProgram = "kestrivo-cli";

// "dd.mm.yyyy hh:nn", "-" for never.
std::string TimeText(TDateTime AValue);

// The last run: "dd.mm.yyyy hh:nn", with " (başarısız)" when it failed; "-" for never.
std::string LastRunText(const TBackupTask& ATask);

std::string JoinNames(const std::vector<std::string>& ANames, const std::string& ASeparator);

// The schedule in words: "Her gün 02:30:00", "Her Pazartesi 23:00:00",
// "Her ayın 31. günü 04:15:00"; an expression of another form as it is;
// " (görev pasif)" after it when the task is disabled.
std::string DescribeSchedule(const TBackupTask& ATask);

// A table with a header line and columns as wide as their widest cell
// (counted in characters, so Turkish letters line up).
void PrintTable(std::ostream& AOut, const std::vector<std::string>& AHeaders,
                const std::vector<std::vector<std::string>>& ARows);

// The message, then where help is; returns the usage exit code.
int UsageError(std::ostream& AErr, const std::string& AMessage);

// The stored tasks whose name equals AName, ASCII letters case folded.
// AConfig may be null (no configuration yet).
std::vector<TBackupTask*> TasksNamed(const TConfigManager* AConfig, const std::string& AName);

// The one task of that name; otherwise nullptr after saying on AErr that
// there is none (and which there are) or that the name fits several.
TBackupTask* FindTaskOrSay(const TConfigManager* AConfig, const std::string& AName, std::ostream& AErr);

} // namespace cli
