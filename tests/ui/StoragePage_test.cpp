/*
 * Drives the storage page through its widgets, with real folders, a real configuration store and a
 * real run journal behind it, while message boxes and folder choices are answered by a fake. The
 * first two tests cover the drive cards, and the fixture tests cover the destination cards and the
 * dialog that edits them. Records go into the store or journal first, and the page shows them
 * after RefreshDestinations. Actions on the dialog are registered before the click that opens it,
 * and answers to questions are queued before the click that asks them. Results are checked on the
 * cards and in the store, and in places in a second store read from the same config.json.
 */
#include "ui/pages/StoragePage.h"

#include "backup/RunJournal.h"
#include "backup/StorageFigures.h"
#include "support/SshTestServer.h"
#include "transfer/Transport.h"
#include "ui/dialogs/DestinationForm.h"
#include "ui/support/PageFixture.h"
#include "ui/support/UiTestHelpers.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <filesystem>
#include <functional>
#include <vector>

TEST(StoragePage, DriveCardFilledMissingDriveKept) {
    testing_support::TTempDir dir;
    TFakeMessageService messages;
    // The second folder does not exist, so one page shows both a card with figures and a card
    // without.
    TStoragePage page(messages, {dir.Path(), dir.Path() / "no" / "such" / "drive"});
    // The rows exist from construction on, numbered from 1, before a refresh has filled them.
    for (int i = 1; i < TStoragePage::CardCount; ++i) {
        EXPECT_NE(page.findChild<QWidget*>(QStringLiteral("pnlStorageRow%1").arg(i)), nullptr) << i;
    }
    // The design's cloud card gave way to the destinations.
    EXPECT_EQ(page.findChild<QWidget*>("pnlStorageRow0"), nullptr);
    page.RefreshStorageAreas();

    auto text = [&](const QString& AName) { return page.findChild<QLabel*>(AName)->text(); };
    EXPECT_TRUE(text("lblStorageUsed1").startsWith("Dolu: "));
    EXPECT_TRUE(text("lblStorageFree1").startsWith("Boş: "));
    EXPECT_TRUE(text("lblStoragePercent1").endsWith("% dolu"));
    EXPECT_NE(text("lblStorageCapacity1"), "-");
    // Takes what stands before the percent sign, so "42% dolu" gives 42, and the bar has to show
    // the same rounded number as the label.
    int percent = text("lblStoragePercent1").section('%', 0, 0).toInt();
    EXPECT_EQ(page.findChild<QProgressBar*>("pbStorageBar1")->value(), percent);

    // The second folder's drive is absent: its card keeps the design texts.
    for (int i : {2}) {
        EXPECT_EQ(text(QStringLiteral("lblStorageCapacity%1").arg(i)), "-");
        EXPECT_EQ(text(QStringLiteral("lblStorageUsed%1").arg(i)), "Dolu: -");
        EXPECT_EQ(text(QStringLiteral("lblStorageFree%1").arg(i)), "Boş: -");
        EXPECT_EQ(text(QStringLiteral("lblStoragePercent%1").arg(i)), "0% dolu");
    }
    // No drive letters here: one card per given folder, named by it; no C: to N:.
    EXPECT_EQ(text("lblStorageIcon1"),
              QString::fromStdString(dir.Path().filename().string()).left(1).toUpper());
    EXPECT_EQ(text("lblStoragePath1"), QString::fromStdString(dir.Utf8()));
    // A given folder keeps its card even when it cannot be measured. Only the rows beyond the two
    // given folders are hidden.
    EXPECT_FALSE(page.findChild<QWidget*>("pnlStorageRow2")->isHidden());
    for (int i = 3; i < TStoragePage::CardCount; ++i) {
        EXPECT_TRUE(page.findChild<QWidget*>(QStringLiteral("pnlStorageRow%1").arg(i))->isHidden()) << i;
    }
}

// The cards follow the backup folders: two folders on one file system are
// one card, with that file system's figures.
TEST(StoragePage, TheCardsShowTheFileSystemsHoldingTheBackupFolders) {
    testing_support::TTempDir dir;
    TFakeMessageService messages;
    TStoragePage page(messages);
    // Neither folder is created, so the page has to find the file system through a parent that
    // exists. "a" and "b/c" both lead to the one holding dir, which is why the second row stays
    // hidden.
    page.SetBackupFolders([&dir] { return std::vector<std::filesystem::path>{dir / "a", dir / "b" / "c"}; });
    page.RefreshStorageAreas();
    auto text = [&](const QString& AName) { return page.findChild<QLabel*>(AName)->text(); };
    // Total capacity is compared because it holds still, while free space can change between the
    // page's reading and this one.
    EXPECT_EQ(text("lblStorageCapacity1"), QString::fromStdString(FormatFileSize(static_cast<int64_t>(
                                               std::filesystem::space(dir.Path()).capacity))));
    EXPECT_TRUE(std::filesystem::path(text("lblStoragePath1").toStdString()).is_absolute());
    EXPECT_TRUE(page.findChild<QWidget*>("pnlStorageRow2")->isHidden());
}

namespace {

// A shown page wired to the fixture's store and to a journal file in the temporary folder. Tests
// add records through FConfig and then refresh, as the constructor sees an empty list of
// destinations.
class StorageDestinations : public PageFixture {
protected:
    StorageDestinations() {
        FPage = std::make_unique<TStoragePage>(FMessages, std::vector<std::filesystem::path>{FDir.Path()});
        FPage->SetDestinationStore(FConfig.get(), Journal());
        FPage->resize(1000, 700);
        FPage->show();
        FPage->RefreshStorageAreas();
    }

    // The page and the test that appends a run share this path. Until that test writes to it, the
    // cards have no uploads to show.
    std::string Journal() const { return PathToUtf8(FDir / "Logs/runs.jsonl"); }

    // Adds a folder destination straight to the store, leaving Kind at its default. AddDestination
    // fills in the ID of the record it is given, so the returned copy can be used to link tasks
    // and uploads to it. The page is not refreshed here.
    TDestination AddFolder(const std::string& AName, const std::filesystem::path& APath) {
        TDestination destination;
        destination.Name = AName;
        destination.Path = PathToUtf8(APath);
        FConfig->AddDestination(destination);
        return destination;
    }

    // Joins prefix and index into the object name: "lblDestinationName" and 0 give
    // "lblDestinationName0". A missing label is recorded as a failure and read as empty text, so
    // the test goes on to its other checks.
    QString CardText(const char* APrefix, int AIndex) {
        auto* label =
            FPage->findChild<QLabel*>(QStringLiteral("%1%2").arg(QLatin1String(APrefix)).arg(AIndex));
        EXPECT_NE(label, nullptr) << APrefix << AIndex;
        return label != nullptr ? label->text() : QString();
    }

    // Looks the widget up anew at each call. Cards are numbered by position and change when a
    // destination is deleted, so a pointer kept across a refresh could belong to a card that is
    // gone.
    template <typename T> T* Child(const QString& AName) {
        T* child = FPage->findChild<T*>(AName);
        EXPECT_NE(child, nullptr) << AName.toStdString();
        return child;
    }

    // Runs ADo on the destination dialog once it is the modal window, then
    // clicks the toolbar button that opens it.
    void OnDialog(std::function<void(TfrmDestination&)> ADo) { WhenModal<TfrmDestination>(std::move(ADo)); }

    // Declared in the derived class, so it is destroyed before the store and the message service
    // in the base class that the page was given.
    std::unique_ptr<TStoragePage> FPage;
};

// Keys typed into the dialog's fields, as the user would.
void Type(QWidget* ADialog, const char* AName, const QString& AText) {
    ReplaceText(FindChild<QLineEdit>(ADialog, AName), AText);
}

// Picks the entry whose text starts with AText by pressing Down, as a user would. It moves
// downwards from the current entry and stops at the last one, so an entry above the current one is
// not found.
void ChooseKind(QWidget* ADialog, const QString& AText) {
    auto* kind = FindChild<QComboBox>(ADialog, "cmbKind");
    kind->setFocus();
    while (!kind->currentText().startsWith(AText) && kind->currentIndex() < kind->count() - 1) {
        QTest::keyClick(kind, Qt::Key_Down);
    }
    // A failed assertion here leaves this helper but not the caller, which goes on with the kind
    // that is selected.
    ASSERT_TRUE(kind->currentText().startsWith(AText));
}

} // namespace

TEST_F(StorageDestinations, ANewFolderDestinationIsAddedThroughTheDialog) {
    EXPECT_FALSE(Child<QLabel>("lblDestinationsEmpty")->isHidden());
    const std::filesystem::path target = FDir / "usb";
    std::filesystem::create_directories(target);
    // The checks inside the callback count only if the dialog opened. Without this flag a click
    // that opens nothing would skip them silently.
    bool shown = false;
    OnDialog([&](TfrmDestination& ADialog) {
        shown = true;
        Type(&ADialog, "edtName", QStringLiteral("USB Diskİ"));
        ChooseKind(&ADialog, QStringLiteral("Klasör"));
        // The folder answer is queued before the browse button is clicked, because the fake has to
        // hand it over during that click.
        FMessages.FolderAnswers << QString::fromStdString(PathToUtf8(target));
        ClickButton(FindChild<QPushButton>(&ADialog, "btnBrowseFolder"));
        ClickButton(FindChild<QPushButton>(&ADialog, "btnOK"));
    });
    // The whole dialog runs within this click, so the store can be checked right after it.
    ClickButton(Child<QPushButton>("btnStorageAddTarget"));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(FMessages.Messages.empty());
    ASSERT_EQ(FConfig->Destinations().size(), 1u);
    const TDestination& stored = FConfig->Destinations().front();
    EXPECT_EQ(stored.Name, "USB Diskİ");
    EXPECT_EQ(stored.Kind, TDestinationKind::Folder);
    EXPECT_EQ(stored.Path, PathToUtf8(target));
    // Saved in config.json: a fresh store reads it back.
    TConfigManager reread(ConfigFile(), FAuth);
    ASSERT_EQ(reread.Destinations().size(), 1u);
    EXPECT_EQ(reread.Destinations().front().Name, "USB Diskİ");

    EXPECT_TRUE(Child<QLabel>("lblDestinationsEmpty")->isHidden());
    EXPECT_EQ(CardText("lblDestinationKind", 0), "Klasör");
    EXPECT_EQ(CardText("lblDestinationName", 0), "USB Diskİ");
    EXPECT_EQ(CardText("lblDestinationLocation", 0), QString::fromStdString(PathToUtf8(target)));
    // No journal has been written in this test, so the new card stands for a destination without
    // uploads.
    EXPECT_EQ(CardText("lblDestinationUsed", 0), "Henüz yüklenen dosya yok");
    EXPECT_EQ(CardText("lblDestinationLast", 0), "Son yükleme: -");
}

// OK checks the record and the name; a refusal is said and the dialog stays
// open with what was typed; Cancel saves nothing.
TEST_F(StorageDestinations, TheDialogRefusesWhatTheStoreRefusesAndCancelSavesNothing) {
    AddFolder("Yedek Disk", FDir / "disk");
    FPage->RefreshDestinations();
    std::vector<QString> errors;
    // Each OK click meets one refusal. With name and folder both empty the name is reported first,
    // then the missing folder, and once both are filled in the clash with "Yedek Disk" comes up.
    OnDialog([&](TfrmDestination& ADialog) {
        ChooseKind(&ADialog, QStringLiteral("Klasör"));
        auto* ok = FindChild<QPushButton>(&ADialog, "btnOK");
        ClickButton(ok); // no name
        Type(&ADialog, "edtName", QStringLiteral("yedek disk"));
        ClickButton(ok); // no folder
        Type(&ADialog, "edtFolder", QStringLiteral("/mnt/baska"));
        ClickButton(ok); // the name is taken, whatever its case
        // Read while the dialog is still open, so the texts are those of the three OK clicks and
        // not of the cancel that follows.
        for (const TShownMessage& message : FMessages.Messages) {
            errors.push_back(message.Text);
            EXPECT_EQ(message.Icon, TMessageIcon::Error);
        }
        EXPECT_TRUE(ADialog.isVisible());
        EXPECT_EQ(FindChild<QLineEdit>(&ADialog, "edtFolder")->text(), "/mnt/baska");
        ClickButton(FindChild<QPushButton>(&ADialog, "btnCancel"));
    });
    ClickButton(Child<QPushButton>("btnStorageAddTarget"));
    EXPECT_EQ(errors,
              (std::vector<QString>{QStringLiteral("Hedefin adı boş olamaz."),
                                    QStringLiteral("Hedef klasör boş olamaz."),
                                    QStringLiteral("\"yedek disk\" adında bir hedef zaten mevcut!")}));
    // Still the one destination added at the start, both in memory and in the file.
    ASSERT_EQ(FConfig->Destinations().size(), 1u);
    EXPECT_EQ(TConfigManager(ConfigFile(), FAuth).Destinations().size(), 1u);
}

// A stored secret is never shown: its field is empty with a hint, and left
// empty it stays as it was.
TEST_F(StorageDestinations, EditingKeepsTheSecretThatWasNotTyped) {
    TDestination cloud;
    cloud.Name = "Bulut";
    cloud.Kind = TDestinationKind::S3;
    cloud.Endpoint = "https://s3.example";
    cloud.Bucket = "kova";
    cloud.AccessKey = "AKIA";
    cloud.Secret = "çok-gizli";
    FConfig->AddDestination(cloud);
    FPage->RefreshDestinations();
    EXPECT_EQ(CardText("lblDestinationKind", 0), "S3");
    // For a bucket without a path the location is the scheme and the bucket name; the endpoint
    // does not appear.
    EXPECT_EQ(CardText("lblDestinationLocation", 0), "s3://kova");

    bool shown = false;
    OnDialog([&](TfrmDestination& ADialog) {
        shown = true;
        auto* secret = FindChild<QLineEdit>(&ADialog, "edtSecret");
        EXPECT_EQ(secret->text(), "");
        EXPECT_EQ(secret->placeholderText(), "(değiştirmek için yazın)");
        EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
        EXPECT_EQ(FindChild<QLineEdit>(&ADialog, "edtBucket")->text(), "kova");
        // Only the bucket is changed. The secret field stays empty, which the dialog has to take
        // as "keep" and not as a new, empty secret.
        Type(&ADialog, "edtBucket", QStringLiteral("yeni-kova"));
        ClickButton(FindChild<QPushButton>(&ADialog, "btnOK"));
    });
    // A double click on the card opens the same dialog for editing; the point is measured from the
    // card's own corner.
    QTest::mouseDClick(Child<QWidget>("pnlDestination0"), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(FMessages.Messages.empty());
    const TDestination& stored = FConfig->Destinations().front();
    EXPECT_EQ(stored.Bucket, "yeni-kova");
    EXPECT_EQ(stored.Secret, "çok-gizli");
    EXPECT_EQ(CardText("lblDestinationLocation", 0), "s3://yeni-kova");
}

// "Sil" deletes the ticked destinations after a question that names the
// tasks copying there and says the copies made stay; "Hayır" keeps them.
TEST_F(StorageDestinations, DeleteAsksNamingTheTasksAndKeepsTheCopies) {
    const std::string diskID = AddFolder("Disk", FDir / "disk").ID;
    AddFolder("Ofis", FDir / "ofis");
    TBackupTask& task = AddTask("Gece", PathToUtf8(FDir / "yedek"));
    // Links the task to the first destination by ID, so the question has a task to name and the
    // deletion has a reference to remove.
    task.SetDestinations({diskID});
    FConfig->Save();
    FPage->RefreshDestinations();

    // Nothing is ticked yet, so this click yields a hint and no question.
    ClickButton(Child<QPushButton>("btnStorageDeleteTarget"));
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Text, "Lütfen silmek istediğiniz hedefi işaretleyin.");

    ClickButton(Child<QCheckBox>("chkDestination0"));
    // One answer is queued for one question. The tick survives the No, so the later click asks
    // about the same destination without ticking it again.
    FMessages.Answers.push_back(TMessageResult::No);
    ClickButton(Child<QPushButton>("btnStorageDeleteTarget"));
    ASSERT_EQ(FMessages.Messages.size(), 2u);
    const TShownMessage& question = FMessages.Messages[1];
    EXPECT_EQ(question.Buttons, TMessageButtons::YesNo);
    EXPECT_TRUE(question.Text.startsWith("\"Disk\" hedefi silinsin mi?"));
    EXPECT_TRUE(question.Text.contains("\"Gece\"")) << question.Text.toStdString();
    EXPECT_TRUE(question.Text.contains("Daha önce gönderilen yedekler olduğu yerde kalır"))
        << question.Text.toStdString();
    EXPECT_EQ(FConfig->Destinations().size(), 2u);

    ClickButton(Child<QPushButton>("btnStorageDeleteTarget")); // answered Yes
    ASSERT_EQ(FConfig->Destinations().size(), 1u);
    EXPECT_EQ(FConfig->Destinations().front().Name, "Ofis");
    // Deleting a destination also takes its ID out of the tasks, so no task is left pointing at a
    // record that is gone.
    EXPECT_TRUE(FConfig->GetTask(task.TaskID())->Destinations().empty());
    EXPECT_EQ(TConfigManager(ConfigFile(), FAuth).Destinations().size(), 1u);
    // The remaining card moves up: "Ofis" was number 1 and is now number 0, so there is no card 1.
    EXPECT_EQ(CardText("lblDestinationName", 0), "Ofis");
    EXPECT_EQ(FPage->findChild<QWidget*>("pnlDestination1"), nullptr);
}

// "Test" writes, reads back and deletes a probe off the window's thread and
// says what happened; a folder that is not there is said so.
TEST_F(StorageDestinations, TheTestButtonTriesTheRealFolder) {
    const std::filesystem::path there = FDir / "var";
    std::filesystem::create_directories(there);
    AddFolder("Var Olan", there);
    // This folder is not created, like a disk that is not plugged in.
    AddFolder("Takılı Değil", FDir / "yok");
    FPage->RefreshDestinations();

    // Although the probe runs on another thread, its result has been shown by the time this click
    // returns, so the message can be checked at once.
    ClickButton(Child<QPushButton>("btnDestinationTest0"));
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Icon, TMessageIcon::Information);
    EXPECT_TRUE(FMessages.Messages[0].Text.startsWith("\"Var Olan\" hedefi çalışıyor"))
        << FMessages.Messages[0].Text.toStdString();
    EXPECT_TRUE(std::filesystem::is_empty(there)); // the probe is gone

    ClickButton(Child<QPushButton>("btnDestinationTest1"));
    ASSERT_EQ(FMessages.Messages.size(), 2u);
    EXPECT_EQ(FMessages.Messages[1].Icon, TMessageIcon::Error);
    EXPECT_TRUE(FMessages.Messages[1].Text.startsWith("\"Takılı Değil\" hedefi denenemedi:\n"));
    EXPECT_TRUE(FMessages.Messages[1].Text.contains("Hedef klasör bulunamadı"))
        << FMessages.Messages[1].Text.toStdString();
    // After a failed try the button has its caption back and can be pressed again.
    EXPECT_EQ(Child<QPushButton>("btnDestinationTest1")->text(), "Test");
    EXPECT_TRUE(Child<QPushButton>("btnDestinationTest1")->isEnabled());
}

// A real SFTP server: its key is shown on the first test and pinned only on
// the user's yes; a server whose key changed afterwards is refused.
TEST_F(StorageDestinations, AnSftpServersKeyIsPinnedOnlyOnYesAndAChangedKeyIsRefused) {
    using namespace testing_support;
    if (!RealServersHere() || !TransportAvailable(TDestinationKind::Sftp)) {
        GTEST_SKIP() << "sshd runs on Linux only";
    }
    TSshServer& ssh = SharedSsh();
    TDestination sftp;
    sftp.Name = "Ofis Sunucusu";
    sftp.Kind = TDestinationKind::Sftp;
    sftp.Host = "127.0.0.1";
    sftp.Port = ssh.Port();
    sftp.User = ssh.User();
    sftp.Password = ssh.Password();
    sftp.Path = PathToUtf8(ssh.NewRemoteFolder("pencere"));
    FConfig->AddDestination(sftp);
    FPage->RefreshDestinations();
    // Taken before the key is replaced further down, as it is compared with the pin both before
    // and after that change.
    const std::string fingerprint = ssh.HostKeyFingerprint();

    // The server's key is unknown, so the first test asks. On No the destination is left untried
    // and nothing is pinned.
    FMessages.Answers.push_back(TMessageResult::No);
    ClickButton(Child<QPushButton>("btnDestinationTest0"));
    ASSERT_FALSE(FMessages.Messages.empty());
    EXPECT_TRUE(FMessages.Messages[0].Text.contains(QString::fromStdString(fingerprint)))
        << FMessages.Messages[0].Text.toStdString();
    EXPECT_EQ(FMessages.Messages.back().Text, "Sunucunun anahtarı onaylanmadı; hedef denenmedi.");
    EXPECT_EQ(FConfig->GetDestination(sftp.ID)->HostKey, "");

    // The same click asks again, because the refusal was not remembered. On Yes the fingerprint is
    // stored and the probe goes ahead.
    FMessages.Answers.push_back(TMessageResult::Yes);
    ClickButton(Child<QPushButton>("btnDestinationTest0"));
    EXPECT_EQ(FConfig->GetDestination(sftp.ID)->HostKey, fingerprint);
    ASSERT_FALSE(FMessages.Messages.empty());
    EXPECT_EQ(FMessages.Messages.back().Icon, TMessageIcon::Information)
        << FMessages.Messages.back().Text.toStdString();
    EXPECT_TRUE(FMessages.Messages.back().Text.startsWith("\"Ofis Sunucusu\" hedefi çalışıyor"));

    ssh.ReplaceHostKey();
    // Copied from the store, so it carries the key pinned a moment ago. The local sftp record
    // lacks that pin, and updating with it would make the server look new again.
    TDestination moved = *FConfig->GetDestination(sftp.ID);
    moved.Port = ssh.Port(); // the same server, restarted on another port, with another key
    FConfig->UpdateDestination(moved);
    FPage->RefreshDestinations();
    const size_t before = FMessages.Messages.size();
    ClickButton(Child<QPushButton>("btnDestinationTest0"));
    ASSERT_EQ(FMessages.Messages.size(), before + 1); // refused outright: nothing asked
    EXPECT_EQ(FMessages.Messages.back().Icon, TMessageIcon::Error);
    EXPECT_TRUE(FMessages.Messages.back().Text.contains("anahtarı değişmiş"))
        << FMessages.Messages.back().Text.toStdString();
    // The old pin stays in place; a refused key does not overwrite it.
    EXPECT_EQ(FConfig->GetDestination(sftp.ID)->HostKey, fingerprint);
}

// The cards show what the journal says went there: the copies still kept,
// and the last upload, red with its reason when a copy failed.
TEST_F(StorageDestinations, CardsShowTheUploadsFromTheJournal) {
    // The ID links the journal entry to this card. The folder itself is not created, so the
    // figures below can come only from the journal.
    const std::string id = AddFolder("Disk", FDir / "disk").ID;
    TJournalRecord run;
    run.RunID = "{11111111-2222-3333-4444-555555555555}";
    run.TaskID = "{T}";
    run.TaskName = "Gece";
    run.Start = EncodeDateTime(2026, 12, 15, 2, 0, 0);
    // The card gives the end of the run as the upload time, 02:01, and not its start at 02:00.
    run.End = EncodeDateTime(2026, 12, 15, 2, 1, 0);
    TBackupFileRecord file;
    file.Path = "/yedek/a.dump";
    // Three times 1048576 bytes, shown on the card as "3,00 MB" with a decimal comma.
    file.Size = 3 * 1048576;
    TUploadRecord upload;
    upload.DestinationID = id;
    upload.Destination = "Disk";
    upload.Key = "Gece/a.dump";
    upload.Size = file.Size;
    file.Uploads = {upload};
    // Copied after the upload was attached, so it keeps the destination's ID and name. Key, size
    // and error are then changed to make it a failed copy.
    TBackupFileRecord second = file;
    second.Path = "/yedek/b.dump";
    second.Uploads[0].Key = "Gece/b.dump";
    second.Uploads[0].Size = 0;
    second.Uploads[0].Error = "Disk dolu";
    run.Files = {file, second};
    TRunJournal(Journal()).Append(run);
    FPage->RefreshDestinations();
    // The failed copy adds neither to the count nor to the size, so two files in the run give one
    // file of 3 MB.
    EXPECT_EQ(CardText("lblDestinationUsed", 0), "1 dosya · 3,00 MB");
    // The last upload is the second file's, so its failure is shown although the first file of the
    // same run arrived.
    EXPECT_EQ(CardText("lblDestinationLast", 0), "Son yükleme: 15.12.2026 02:01 · Başarısız: Disk dolu");
    EXPECT_EQ(Child<QLabel>("lblDestinationLast0")->toolTip(), "Disk dolu");
}
