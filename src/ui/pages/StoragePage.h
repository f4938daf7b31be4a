#pragma once
// "Depolama Alanları": thirteen storage cards; card 0 is the (not yet
// offered) cloud, cards 1 and 2 the two local drives, the rest keep their
// design texts.

#include <QWidget>

#include <filesystem>
#include <vector>

class IMessageService;

class TStoragePage : public QWidget {
    Q_OBJECT
public:
    // ADriveRoots: the folders whose drives cards 1 and 2 show (the first two
    // are used); by default platform::StorageDriveRoots of the default
    // "Backups" folder: C:\ and D:\ on Windows, "/" and the backups' (or
    // home's) file system elsewhere.
    explicit TStoragePage(IMessageService& AMessages, std::vector<std::filesystem::path> ADriveRoots = {},
                          QWidget* AParent = nullptr);

    static constexpr int CardCount = 13;

    // Writes card 0's fixed texts and the two drive cards; a drive that
    // cannot be queried keeps what its card shows.
    void RefreshStorageAreas();

signals:
    void backgroundRequested(); // "Arka Planda Çalış"
    void exitRequested();       // "Çıkış"

private:
    IMessageService& FMessages;
    std::vector<std::filesystem::path> FDriveRoots;
};
