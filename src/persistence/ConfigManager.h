#pragma once
// The program's configuration in config.json: the backup tasks, the mail
// settings and the general settings. Everything is kept in memory and the
// whole file is rewritten on every change the store makes and on Save.
// Passwords are stored in protected form through the credential store.

#include "core/CommonTypes.h"
#include "core/Destination.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

class TAuthManager;

class TConfigManager {
public:
    // Loads the file when it exists (a load error is logged and raised);
    // otherwise writes a new one with the default general settings.
    TConfigManager(const std::string& AConfigFile, TAuthManager& AAuthManager);
    virtual ~TConfigManager();

    TConfigManager(const TConfigManager&) = delete;
    TConfigManager& operator=(const TConfigManager&) = delete;

    // Appends the task and saves; on success the store owns it (ATask is left
    // empty). A duplicate name raises and leaves the task with the caller.
    bool AddTask(std::unique_ptr<TBackupTask>&& ATask);
    // Copies the editable fields into the stored task with the same ID.
    bool UpdateTask(const TBackupTask& ATask);
    bool DeleteTask(const std::string& ATaskID);

    // The stored objects themselves (nullptr when none); valid until the
    // task is deleted, the store reloads or is freed.
    TBackupTask* GetTask(const std::string& ATaskID) const;
    TBackupTask* GetTaskByName(const std::string& ATaskName) const;
    std::vector<TBackupTask*> GetAllTasks() const;
    const std::vector<std::unique_ptr<TBackupTask>>& Tasks() const { return FTasks; }

    // The destinations, in the order added. Add checks the record
    // (DestinationProblem) and its name (unique, ignoring case), gives it an
    // ID when it has none and saves; a failed save leaves the store as it was.
    // Delete also takes the destination out of every task's list.
    const std::vector<TDestination>& Destinations() const { return FDestinations; }
    const TDestination* GetDestination(const std::string& AID) const;
    const TDestination* GetDestinationByName(const std::string& AName) const;
    void AddDestination(TDestination& ADestination);
    bool UpdateDestination(const TDestination& ADestination);
    bool DeleteDestination(const std::string& AID);
    // The names of the tasks that copy to the destination.
    std::vector<std::string> TasksUsingDestination(const std::string& AID) const;

    void SetMailSettings(const TMailSettings& ASettings);
    TMailSettings GetMailSettings() const { return FMailSettings; }

    // In memory only; written by the next save.
    void SetSetting(const std::string& AKey, const std::string& AValue);
    std::string GetSetting(const std::string& AKey, const std::string& ADefaultValue) const;
    // In memory only, as SetSetting; the setting reads as its default again.
    void RemoveSetting(const std::string& AKey);

    void Save();
    void Reload();

private:
    void LoadConfig();
    void SaveConfig();
    nlohmann::ordered_json TaskToJSON(const TBackupTask& ATask) const;
    std::unique_ptr<TBackupTask> JSONToTask(const nlohmann::ordered_json& AJSON) const;
    nlohmann::ordered_json DestinationToJSON(const TDestination& ADestination) const;
    TDestination JSONToDestination(const nlohmann::ordered_json& AJSON) const;
    nlohmann::ordered_json MailSettingsToJSON() const;
    TMailSettings JSONToMailSettings(const nlohmann::ordered_json& AJSON) const;

    std::string FConfigFile;
    TAuthManager* FAuthManager;
    std::vector<std::unique_ptr<TBackupTask>> FTasks;
    std::vector<TDestination> FDestinations;
    TMailSettings FMailSettings;
    std::map<std::string, std::string> FGeneralSettings;
};
