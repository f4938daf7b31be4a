#pragma once
// "Depolama Alanları": the destinations the backups are copied to, one card
// each (kind, name, place, what is there, the last upload, a "Test" and a
// "Düzenle" button), added, changed and deleted here; under them the local
// drive cards 1 to 12 (cards 1 and 2 the two drives on Windows, one per file
// system holding backups elsewhere).

#include <QWidget>

#include "core/Destination.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class IMessageService;
class TConfigManager;
class QLabel;
class QVBoxLayout;

class TStoragePage : public QWidget {
    Q_OBJECT
public:
    // ADriveRoots: the folders whose drives the local cards show; by default
    // platform::StorageDriveRoots of the default "Backups" folder: C:\ and
    // D:\ on Windows (cards 1 and 2), elsewhere the file system holding it.
    explicit TStoragePage(IMessageService& AMessages, std::vector<std::filesystem::path> ADriveRoots = {},
                          QWidget* AParent = nullptr);

    // The drive cards are 1 to CardCount - 1.
    static constexpr int CardCount = 13;

    // The store whose destinations the page shows and changes, and the run
    // journal their figures come from. Without it the page shows none.
    void SetDestinationStore(TConfigManager* AConfig, std::string AJournalPath);

    // Where the backups go (the default folder and the tasks' folders): each
    // refresh shows the drives holding them. Without it the roots stay.
    void SetBackupFolders(std::function<std::vector<std::filesystem::path>()> AFolders);

    // Writes the destination cards and the drive cards; a drive that cannot
    // be queried keeps what its card shows.
    void RefreshStorageAreas();
    // The destination cards alone, from the store and the journal.
    void RefreshDestinations();

    // The toolbar's and the cards' commands.
    void AddDestination();               // "Yeni Hedef Ekle"
    void EditDestination(size_t AIndex); // a card's "Düzenle", or a double-click on it
    void DeleteDestinations();           // "Sil": the ticked cards, after a question
    void TestDestination(size_t AIndex); // a card's "Test"

signals:
    void backgroundRequested(); // "Arka Planda Çalış"
    void exitRequested();       // "Çıkış"

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    // The local cards' names and paths for FDriveRoots.
    void ShowDriveRoots();
    QWidget* DestinationCard(size_t AIndex, const TDestination& ADestination, QWidget* AParent);

    IMessageService& FMessages;
    TConfigManager* FConfig = nullptr;
    std::string FJournalPath;
    std::vector<TDestination> FShown; // the cards' destinations, in card order
    QWidget* FDestinationCards = nullptr;
    QVBoxLayout* FDestinationList = nullptr;
    QLabel* FDestinationsEmpty = nullptr;
    std::vector<std::filesystem::path> FDriveRoots;
    std::function<std::vector<std::filesystem::path>()> FBackupFolders;
};
