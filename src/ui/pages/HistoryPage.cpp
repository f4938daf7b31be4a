/*
 * Shows the newest runs of the journal as a table and lets the user export, mail, delete or
 * restore them. RefreshHistory loads the records into FRecords and builds one table row per record
 * in the same order, so a row number doubles as an index into FRecords. The commands rely on that
 * pairing and check the index first, because an empty history still shows one row with no record
 * behind it. Whatever changes the journal from here ends with RefreshHistory and historyChanged,
 * which brings list and listeners back in step. Restoring stays off until SetRestoreServices has
 * supplied its services.
 */
#include "ui/pages/HistoryPage.h"

#include "app/RestoreChoices.h"
#include "backup/BackupFiles.h"
#include "backup/RunHistory.h"
#include "core/StrUtils.h"
#include "mail/MailManager.h"
#include "platform/SystemInfo.h"
#include "ui/MessageService.h"
#include "ui/RunReportPdf.h"
#include "ui/RunWorkbook.h"
#include "ui/dialogs/RestoreDialog.h"
#include "ui/dialogs/RunDetailDialog.h"
#include "ui/pages/PageCommon.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Red marks a run whose outcome is Failure; the second colour marks an outcome that is neither
// Failure nor Success. Successful runs keep the table's own text colour.
const QColor kFailureColour("#c0392b");
const QColor kWarningColour("#b9770e");

// A file name for the export: "<stem>_yyyymmdd_hhnnss.<ending>" in the
// user's documents folder.
QString SuggestedPath(const std::string& AStem, const char* AEnding) {
    // writableLocation returns an empty string when the platform has no such folder; the home
    // folder then keeps the suggestion an absolute path.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) {
        folder = QDir::homePath();
    }
    // Only the stem is sanitized, since it may be a task name typed with characters a file name
    // cannot hold. The time down to the second keeps two exports made one after the other from
    // suggesting the same name.
    return QDir(folder).filePath(
        Q(SanitizeFileName(AStem) + "_" + FormatDateTime("yyyymmdd_hhnnss", Now()) + "." + AEnding));
}

// Appends the ending unless the path already has it in any letter case: with "xlsx", "rapor"
// becomes "rapor.xlsx", "Rapor.XLSX" stays as it is and "rapor.pdf" becomes "rapor.pdf.xlsx".
// AEnding is passed without its dot.
QString WithEnding(QString APath, const QString& AEnding) {
    if (!APath.endsWith("." + AEnding, Qt::CaseInsensitive)) {
        APath += "." + AEnding;
    }
    return APath;
}

} // namespace

// Builds the controls and connects them but reads nothing: the table has no rows until the first
// RefreshHistory, and the restore action is disabled until a restorable row is current.
THistoryPage::THistoryPage(IMessageService& AMessages, std::string AJournalPath, QWidget* AParent)
    : QWidget(AParent), FMessages(AMessages), FJournalPath(std::move(AJournalPath)) {
    setObjectName("scGPPageControlPage2");
    auto* page = new QVBoxLayout(this);

    auto* toolbar = new QHBoxLayout();
    // Makes a toolbar button that runs AWork on the whole loaded list, which means at most MaxRows
    // runs and not necessarily the entire journal. The click handler copies AWork because it
    // outlives this constructor. The empty check here spares the export methods from handling an
    // empty list.
    auto addExport = [&](const char* AName, const char* ACaption, auto AWork) {
        auto* button = new QPushButton(QString::fromUtf8(ACaption), this);
        button->setObjectName(AName);
        connect(button, &QPushButton::clicked, this, [this, AWork] {
            if (FRecords.empty()) {
                FMessages.ShowMessage(this, QStringLiteral("Aktarılacak kayıt yok."),
                                      QStringLiteral("Geçmiş"), TMessageIcon::Information);
                return;
            }
            AWork(FRecords);
        });
        toolbar->addWidget(button);
    };
    addExport("scGPButton11", "Excel' e Aktar",
              [this](const auto& ARecords) { ExportWorkbook(ARecords, QStringLiteral("Excel' e Aktar")); });
    addExport("scGPButton12", "Pdf' e Aktar",
              [this](const auto& ARecords) { ExportPdf(ARecords, QStringLiteral("Pdf' e Aktar")); });
    addExport("scGPButton3", "Mail' e Aktar", [this](const auto& ARecords) { MailReport(ARecords); });
    toolbar->addStretch(1);
    page->addLayout(toolbar);

    FList = new QTableWidget(0, 9, this);
    FList->setObjectName("lvModernHistory");
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setShowGrid(true);
    FList->verticalHeader()->hide();
    FList->verticalHeader()->setDefaultSectionSize(22);
    FList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The captions, the widths and both cell arrays in RefreshHistory share one column order. A
    // new or moved column has to change in all four, along with the count 9 and the tooltip
    // columns 2 and 8.
    const char* captions[] = {"Tarih/Saat", "Yedek Adı", "Depolama", "Kaynak",  "Başarılı",
                              "Başarısız",  "Boyut",     "Durum",    "Detaylar"};
    const int widths[] = {150, 140, 110, 100, 70, 70, 100, 90, 180};
    for (int c = 0; c < 9; ++c) {
        FList->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(captions[c])));
        FList->setColumnWidth(c, widths[c]);
    }
    FList->horizontalHeader()->setStretchLastSection(true);
    page->addWidget(FList, 1);

    FPopup = new QMenu(this);
    FPopup->setObjectName("pmHistory");
    FPopup->setToolTipsVisible(true); // a restore that is off says why
    FRestoreAction = FPopup->addAction(QStringLiteral("Geri yükle"));
    FRestoreAction->setObjectName("mnuHistoryRestore");
    FRestoreAction->setEnabled(false);
    // Asks RestoreUnavailable again at the moment of the click instead of relying on the enabled
    // state. An empty answer also proves that the row is a valid index into FRecords.
    connect(FRestoreAction, &QAction::triggered, this, [this] {
        const int row = FList->currentRow();
        if (RestoreUnavailable(row).isEmpty()) {
            ShowRestore(FRecords[static_cast<size_t>(row)]);
        }
    });
    // Recomputed each time the menu opens, because the answer depends on the configuration as well
    // as on the row, and the configuration can change while the same row stays current.
    connect(FPopup, &QMenu::aboutToShow, this, &THistoryPage::UpdateRestoreAction);
    // Adds a menu entry that works on the current row's record. With no record there,
    // SelectedRecord has already told the user and AWork is not called. Entries appear in the
    // order they are added, so moving these calls reorders the menu.
    auto addRunAction = [this](const char* AName, const char* ACaption, auto AWork) {
        QAction* action = FPopup->addAction(QString::fromUtf8(ACaption));
        action->setObjectName(AName);
        connect(action, &QAction::triggered, this, [this, AWork] {
            if (const TJournalRecord* record = SelectedRecord()) {
                AWork(*record);
            }
        });
    };
    QAction* remove = FPopup->addAction(QStringLiteral("Seçili Logu Sil"));
    remove->setObjectName("mnuHistoryRemove");
    connect(remove, &QAction::triggered, this, &THistoryPage::RemoveSelected);
    // The braces wrap the single record in a one-element vector, so one run goes through the same
    // code as the full history. A list of one also makes the file name start with the task name.
    addRunAction("mnuHistoryMailRun", "Log Dosyasını Mail Gönder",
                 [this](const TJournalRecord& ARecord) { MailReport({ARecord}); });
    addRunAction("mnuHistoryPdfRun", "Log Dosyasını PDF Olarak Kaydet",
                 [this](const TJournalRecord& ARecord) {
                     ExportPdf({ARecord}, QStringLiteral("Log Dosyasını PDF Olarak Kaydet"));
                 });
    addRunAction("mnuHistoryExcelRun", "Log Dosyasını Excel Olarak Kaydet",
                 [this](const TJournalRecord& ARecord) {
                     ExportWorkbook({ARecord}, QStringLiteral("Log Dosyasını Excel Olarak Kaydet"));
                 });
    QAction* clear = FPopup->addAction(QStringLiteral("Log Geçmişini Temizle"));
    clear->setObjectName("LogGemiiniTemizle1");
    connect(clear, &QAction::triggered, this, &THistoryPage::ClearJournal);
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling widget such as this table, Qt reports the position in viewport coordinates.
    // Mapping it through the table itself would shift the menu by the height of the header.
    connect(FList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& APos) { FPopup->popup(FList->viewport()->mapToGlobal(APos)); });
    connect(FList, &QTableWidget::cellDoubleClicked, this, [this](int ARow) { ShowRunDetail(ARow); });
    connect(FList, &QTableWidget::currentCellChanged, this, &THistoryPage::UpdateRestoreAction);

    TPageFooter footer = AddPageFooter(page, this);
    connect(footer.Background, &QPushButton::clicked, this, &THistoryPage::backgroundRequested);
    connect(footer.Exit, &QPushButton::clicked, this, &THistoryPage::exitRequested);
}

void THistoryPage::RefreshHistory() {
    try {
        FRecords = TRunJournal(FJournalPath).ReadNewest(MaxRows).Records;
    } catch (const std::exception&) {
        FRecords.clear(); // an unreadable journal shows as empty; the read logged why
    }
    // Painting stays off while the rows are rebuilt, to avoid flicker and repeated repaints. Both
    // ways out of this method must turn it on again, or the table would stay frozen.
    FList->setUpdatesEnabled(false);
    FList->setRowCount(0);
    // An empty history gets one explanatory row while FRecords stays empty. Row 0 then fails the
    // index checks against a size of 0, so it cannot be opened, exported, deleted or restored.
    if (FRecords.empty()) {
        FList->setRowCount(1);
        const char* cells[] = {"",
                               "Henüz kayıt yok",
                               "Lokal Disk",
                               "-",
                               "0",
                               "0",
                               "-",
                               "Bekliyor",
                               "İlk yedekten sonra burada görünecek"};
        for (int c = 0; c < 9; ++c) {
            FList->setItem(0, c, new QTableWidgetItem(QString::fromUtf8(cells[c])));
        }
        FList->setUpdatesEnabled(true);
        return;
    }
    FList->setRowCount(static_cast<int>(FRecords.size()));
    for (int r = 0; r < static_cast<int>(FRecords.size()); ++r) {
        const TRunRow row = RunRowOf(FRecords[static_cast<size_t>(r)]);
        const std::string cells[] = {
            row.PrefixedTimeText(),     row.TaskName, row.Storage, row.Source, std::to_string(row.Succeeded),
            std::to_string(row.Failed), row.SizeText, row.State,   row.Details};
        for (int c = 0; c < 9; ++c) {
            // The table takes ownership of each item through setItem, and setRowCount(0) at the
            // next refresh deletes it. No pointer to an item may be kept across a refresh.
            auto* item = new QTableWidgetItem(Q(cells[c]));
            if (row.Outcome == TRunOutcome::Failure) {
                item->setForeground(kFailureColour);
            } else if (row.Outcome != TRunOutcome::Success) {
                item->setForeground(kWarningColour);
            }
            FList->setItem(r, c, item);
        }
        // Tooltips carry what the cells have no room for: the folder behind the storage name, and
        // the run's error text in the last column, or the details again when there was no error.
        FList->item(r, 2)->setToolTip(Q(row.Folder));
        FList->item(r, 8)->setToolTip(Q(FRecords[static_cast<size_t>(r)].Error.empty()
                                            ? row.Details
                                            : FRecords[static_cast<size_t>(r)].Error));
    }
    // The designed width fits the time column in the original font; a wider
    // font must not cut the time off.
    int designed = FList->columnWidth(0);
    // Resizing to the contents can also shrink the column, so the width from before is the lower
    // limit. From 150, contents needing 170 give 170, while contents needing 120 leave it at 150.
    // The width therefore only grows from one refresh to the next.
    FList->resizeColumnToContents(0);
    FList->setColumnWidth(0, std::max(designed, FList->columnWidth(0)));
    FList->setUpdatesEnabled(true);
}

void THistoryPage::ShowRunDetail(int ARow) {
    if (ARow < 0 || ARow >= static_cast<int>(FRecords.size())) {
        return;
    }
    // A copy, not a reference: a restore started from the dialog refreshes the list, which
    // replaces FRecords while the dialog is still open. The callback takes its own copy for the
    // same reason.
    const TJournalRecord run = FRecords[static_cast<size_t>(ARow)];
    TRunDetailDialog dialog(run, this);
    dialog.SetRestore(RestoreUnavailable(ARow), [this, run] { ShowRestore(run); });
    dialog.exec();
}

// Keeps plain pointers and takes no ownership, so both objects must outlive their use here or be
// replaced by nullptr through another call. The action is updated at once for the current row.
void THistoryPage::SetRestoreServices(const TConfigManager* AConfig, TRunOwner* ARuns,
                                      std::function<std::optional<std::string>()> ARemembered) {
    FConfig = AConfig;
    FRuns = ARuns;
    FRemembered = std::move(ARemembered);
    UpdateRestoreAction();
}

// The checks run from cheap to specific, and the order matters: the row must be valid before
// FRecords is indexed, and both services present before FConfig is dereferenced. The menu action,
// its tooltip and the detail dialog all take their answer from here.
QString THistoryPage::RestoreUnavailable(int ARow) const {
    if (ARow < 0 || ARow >= static_cast<int>(FRecords.size())) {
        return QStringLiteral("Önce listeden bir kayıt seçin.");
    }
    if (FConfig == nullptr || FRuns == nullptr) {
        return QStringLiteral("Geri yükleme bu pencerede kullanılamıyor.");
    }
    return Q(RestoreUnavailableReason(FRecords[static_cast<size_t>(ARow)], *FConfig));
}

void THistoryPage::UpdateRestoreAction() {
    const QString reason = RestoreUnavailable(FList->currentRow());
    FRestoreAction->setEnabled(reason.isEmpty());
    FRestoreAction->setToolTip(reason.isEmpty() ? QStringLiteral("Geri yükle") : reason);
}

// Tests the services itself, because the detail dialog's callback arrives here without another
// call to RestoreUnavailable.
void THistoryPage::ShowRestore(const TJournalRecord& ARun) {
    if (FConfig == nullptr || FRuns == nullptr) {
        return;
    }
    TRestoreDialog dialog(ARun, *FConfig, *FRuns, FMessages, FRemembered, this);
    // exec runs its own event loop, so this handler can reload the list behind the dialog as soon
    // as a restore finishes.
    connect(&dialog, &TRestoreDialog::restoreFinished, this, [this] {
        RefreshHistory();
        emit historyChanged();
    });
    dialog.exec();
}

// Returns the current row's record, or nullptr after telling the user to pick one. The pointer
// leads into FRecords and is invalid once RefreshHistory replaces the vector.
const TJournalRecord* THistoryPage::SelectedRecord() {
    const int row = FList->currentRow();
    if (row < 0 || row >= static_cast<int>(FRecords.size())) {
        FMessages.ShowMessage(this, QStringLiteral("Önce listeden bir kayıt seçin."),
                              QStringLiteral("Geçmiş"), TMessageIcon::Information);
        return nullptr;
    }
    return &FRecords[static_cast<size_t>(row)];
}

void THistoryPage::ExportWorkbook(const std::vector<TJournalRecord>& ARecords, const QString& AName) {
    // A single record lends its task name to the file; several get the general name. The size
    // decides, not the command, so exporting a history of just one run also uses the task name.
    const std::string stem = ARecords.size() == 1 ? ARecords.front().TaskName : "Kestrivo_Gecmis";
    QString path = FMessages.ChooseSaveFile(this, AName, SuggestedPath(stem, "xlsx"),
                                            QStringLiteral("Excel dosyası (*.xlsx)"));
    // An empty path means that no file was chosen, so the method ends without a message.
    if (path.isEmpty()) {
        return;
    }
    path = WithEnding(path, QStringLiteral("xlsx"));
    try {
        WriteRunWorkbook(U8(path), ARecords);
        FMessages.ShowMessage(this, QStringLiteral("Geçmiş kaydedildi:\n") + path, AName,
                              TMessageIcon::Information);
    } catch (const std::exception& e) {
        FMessages.ShowMessage(this, Q(e.what()), AName, TMessageIcon::Error);
    }
}

void THistoryPage::ExportPdf(const std::vector<TJournalRecord>& ARecords, const QString& AName) {
    const std::string stem = ARecords.size() == 1 ? ARecords.front().TaskName : "Kestrivo_Gecmis";
    QString path = FMessages.ChooseSaveFile(this, AName, SuggestedPath(stem, "pdf"),
                                            QStringLiteral("PDF dosyası (*.pdf)"));
    if (path.isEmpty()) {
        return;
    }
    path = WithEnding(path, QStringLiteral("pdf"));
    try {
        // The report carries the computer's name and the time of creation, so a file passed on
        // still shows where and when it was made.
        WriteRunReportPdf(path, MakeRunReport(ARecords, platform::ComputerName(), Now()));
        FMessages.ShowMessage(this, QStringLiteral("Geçmiş kaydedildi:\n") + path, AName,
                              TMessageIcon::Information);
    } catch (const std::exception& e) {
        FMessages.ShowMessage(this, Q(e.what()), AName, TMessageIcon::Error);
    }
}

void THistoryPage::MailReport(const std::vector<TJournalRecord>& ARecords) {
    const QString caption = QStringLiteral("Mail' e Aktar");
    TMailManager* manager = GlobalMailManager;
    const TMailSettings settings = manager != nullptr ? manager->Settings() : TMailSettings();
    // The null test comes first, and an address of nothing but spaces counts as empty. Checking
    // before the report is built avoids rendering a PDF that could not be sent.
    if (manager == nullptr || !settings.Enabled || Trim(settings.ToAddress).empty()) {
        FMessages.ShowMessage(
            this,
            QStringLiteral("Rapor gönderilemiyor: Ayarlar sayfasındaki bildirim e-postası etkin "
                           "değil ya da alıcı adresi boş."),
            caption, TMessageIcon::Warning);
        return;
    }
    const TRunReport report = MakeRunReport(ARecords, platform::ComputerName(), Now());
    const QByteArray pdf = RunReportPdf(report);
    const std::string stem = ARecords.size() == 1 ? ARecords.front().TaskName : "Kestrivo_Gecmis";
    // The PDF is copied with its explicit size, since binary data can contain zero bytes and a
    // copy from the pointer alone would stop at the first one.
    TMailAttachment attachment{
        SanitizeFileName(stem) + "_" + FormatDateTime("yyyymmdd_hhnnss", Now()) + ".pdf", "application/pdf",
        std::string(pdf.constData(), static_cast<size_t>(pdf.size()))};
    // The answer can arrive after the page is destroyed. The QPointer turns null in that case and
    // the callback returns; the address and caption are captured by value because this method's
    // locals are gone by then.
    QPointer<THistoryPage> self(this);
    const QString to = Q(settings.ToAddress);
    manager->SendEmailAsync(settings.ToAddress, report.Title + " - " + report.Machine, RunReportHtml(report),
                            [self, to, caption](bool ASent) {
                                if (self == nullptr) {
                                    return;
                                }
                                self->FMessages.ShowMessage(
                                    self,
                                    ASent ? QStringLiteral("Rapor gönderildi: ") + to
                                          : QStringLiteral("Rapor gönderilemedi. Nedeni loglarda yazıyor."),
                                    caption, ASent ? TMessageIcon::Information : TMessageIcon::Error);
                            },
                            {std::move(attachment)});
}

void THistoryPage::RemoveSelected() {
    const TJournalRecord* record = SelectedRecord();
    if (record == nullptr) {
        return;
    }
    const QString caption = QStringLiteral("Seçili Logu Sil");
    if (FMessages.ShowMessage(
            this,
            QStringLiteral("\"%1\" görevinin %2 tarihli kaydı geçmişten silinsin mi? Yedek "
                           "dosyası silinmez.")
                .arg(Q(record->TaskName), Q(FormatDateTime("dd.mm.yyyy hh:nn:ss", record->Start))),
            caption, TMessageIcon::Question, TMessageButtons::YesNo) != TMessageResult::Yes) {
        return;
    }
    try {
        // Deletes by the run's own ID, not by row number, since a row number only describes the
        // list as it was last read.
        TRunJournal(FJournalPath).Remove(record->RunID);
    } catch (const std::exception& e) {
        FMessages.ShowMessage(this, Q(e.what()), caption, TMessageIcon::Error);
    }
    // Reached after a failed removal too, so the list shows what the journal actually holds. It
    // must come after the last use of record, which it invalidates.
    RefreshHistory();
    emit historyChanged();
}

// Clears the whole journal, including runs beyond the MaxRows the list can show. It needs no
// selected row, only a Yes to the question.
void THistoryPage::ClearJournal() {
    const QString caption = QStringLiteral("Log Geçmişini Temizle");
    if (FMessages.ShowMessage(
            this,
            QStringLiteral("Tüm çalışma geçmişi silinsin mi? Yedek dosyaları silinmez; bu işlem "
                           "geri alınamaz."),
            caption, TMessageIcon::Question, TMessageButtons::YesNo) != TMessageResult::Yes) {
        return;
    }
    try {
        TRunJournal(FJournalPath).Clear();
    } catch (const std::exception& e) {
        FMessages.ShowMessage(this, Q(e.what()), caption, TMessageIcon::Error);
    }
    RefreshHistory();
    emit historyChanged();
}
