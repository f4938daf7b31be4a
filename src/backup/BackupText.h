#pragma once
// The messages a backup run logs under "Yedekleme Engine", shared by the
// engine and every engine's module.

#include <cstddef>
#include <string>

namespace backup_text {
inline constexpr const char* kCategory = "Yedekleme Engine";
std::string BackupStarted(const std::string& ATaskName);
std::string BackingUpDatabase(size_t APosition, size_t ACount, const std::string& ADb);
std::string CheckingTarget(const std::string& ATarget);
std::string CreatingTarget(const std::string& ATarget);
std::string TargetUnavailable(const std::string& ATarget);
std::string ServerUnreachable(const std::string& AHost, int APort, int ASeconds, const std::string& AReason);
std::string SavingFile(const std::string& APath);
std::string BackupSucceeded();
std::string BackupFailed(const std::string& AError);
std::string AlreadyRunning();
std::string EmptyTarget();
} // namespace backup_text
