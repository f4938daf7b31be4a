#pragma once
// The names and places of the files a run writes: safe file names, the run's
// subfolder for a list of several databases, and the sizes added up.

#include "core/CommonTypes.h"

#include <filesystem>
#include <string>
#include <vector>

// A name made safe for a file name: trimmed, the nine characters \ / : * ? " < > |
// turned into "_", tabs and line breaks into blanks, runs of blanks made
// single; "backup" when nothing is left. Turkish letters and inner blanks stay.
std::string SanitizeFileName(const std::string& AName);

// "<name>[_<database>]_<timestamp>.<extension>", both names sanitised.
std::string BuildBackupFileName(const std::string& AName, const std::string& ADatabaseName,
                                const std::string& ATimestamp, const std::string& AExtension);

// Creates a folder a run writes into, with its missing parents. A backup holds
// all of a shop's data: the folders are made for this program's user alone,
// unless the task's server writes the files under its own account. Errors
// are left to the caller's check that the folder is there.
void CreateBackupFolders(const TBackupTask& ATask, const std::filesystem::path& AFolder);

// Creates the (empty) file a tool then writes a backup into, readable by this
// program's user alone, so the data is private from its first byte; nothing
// for a task whose server writes its own files. Throws EKestrivoError.
void CreateBackupFile(const TBackupTask& ATask, const std::string& AFile);

// Where a run writes its files: the target folder, or for a list of more than
// one entry the subfolder "<task>_<timestamp>", created when missing as
// CreateBackupFolders does (raises "Yedekleme klasörü oluşturulamadı veya
// erişilemiyor: %s" when it cannot be).
std::filesystem::path RunOutputFolder(const TBackupTask& ATask, const std::string& ATargetFolder,
                                      const std::string& ATimestamp);

// Lists a file the run wrote and kept in AResult.Files (for ADatabase, empty
// for an engine's single file) and adds its size to AResult.BackupSize; a
// file not visible from here (a server on another machine wrote it) is listed
// with size -1 and adds nothing.
void AddBackupFileSize(TBackupResult& AResult, const std::string& AFile, const std::string& ADatabase = {});

// The task's target folder as its runs use it: trimmed, a relative folder
// under the base folder (not wherever the caller stands); empty when none is
// set or the text is no path.
std::string TaskTargetFolder(const TBackupTask& ATask);

// Removes the ".part" files an interrupted run of one of these tasks left
// (a run killed before its check): in each task's target folder and in its
// run subfolders, only names the task's runs give. Each removal is logged;
// returns the files removed. Call only while holding the program's guard,
// so that no run of this program is writing one of them.
std::vector<std::string> RemoveStalePartFiles(const std::vector<const TBackupTask*>& ATasks);
