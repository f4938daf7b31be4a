#pragma once
// "Depolama Alanları": thirteen storage cards; card 0 is the (not yet
// offered) cloud, cards 1 and 2 the two local drives, the rest keep their
// design texts.

#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

class IMessageService;

class TStoragePage : public QWidget {
    Q_OBJECT
public:
    // ADriveRoots: the folders whose drives the local cards show; by default
    // platform::StorageDriveRoots of the default "Backups" folder: C:\ and
    // D:\ on Windows (cards 1 and 2), elsewhere the file system holding it.
    explicit TStoragePage(IMessageService& AMessages, std::vector<std::filesystem::path> ADriveRoots = {},
                          QWidget* AParent = nullptr);

    static constexpr int CardCount = 13;

    // Where the backups go (the default folder and the tasks' folders): each
    // refresh shows the drives holding them. Without it the roots stay.
    void SetBackupFolders(std::function<std::vector<std::filesystem::path>()> AFolders);

    // Writes card 0's fixed texts and the drive cards; a drive that cannot
    // be queried keeps what its card shows.
    void RefreshStorageAreas();

signals:
    void backgroundRequested(); // "Arka Planda Çalış"
    void exitRequested();       // "Çıkış"

private:
    // The local cards' names and paths for FDriveRoots.
    void ShowDriveRoots();

    IMessageService& FMessages;
    std::vector<std::filesystem::path> FDriveRoots;
    std::function<std::vector<std::filesystem::path>()> FBackupFolders;
};
