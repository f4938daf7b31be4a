/*
 * Shows one journaled run as labelled fields above a table of databases and a table of files. The
 * constructor copies the record's values into widgets and keeps no reference to it, so the window
 * does not follow later changes to the journal. The restore button starts disabled; SetRestore
 * gives it either a callback or the reason it stays off, and a click merely passes on to that
 * callback.
 */
#include "ui/dialogs/RunDetailDialog.h"

#include "backup/RunHistory.h"
#include "backup/StorageFigures.h"
#include "ui/pages/PageCommon.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QTableWidget* Table(QWidget* AParent, const char* AName, const QStringList& ACaptions) {
    auto* table = new QTableWidget(0, static_cast<int>(ACaptions.size()), AParent);
    table->setObjectName(AName);
    table->setHorizontalHeaderLabels(ACaptions);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// Appends one row and fills it from the left; the table owns the items. Sorting has to stay off
// while rows are filled, or setItem could move the row before its other cells are set.
void AddRow(QTableWidget* ATable, const std::vector<std::string>& ACells) {
    const int row = ATable->rowCount();
    ATable->insertRow(row);
    for (int c = 0; c < static_cast<int>(ACells.size()); ++c) {
        ATable->setItem(row, c, new QTableWidgetItem(Q(ACells[static_cast<size_t>(c)])));
    }
}

} // namespace

TRunDetailDialog::TRunDetailDialog(const TJournalRecord& ARecord, QWidget* AParent) : QDialog(AParent) {
    setObjectName("frmRunDetail");
    setWindowTitle(QStringLiteral("Çalışma Ayrıntıları - ") + Q(ARecord.TaskName));
    resize(860, 560);
    auto* layout = new QVBoxLayout(this);

    auto* form = new QFormLayout();
    int index = 0;
    for (const auto& [label, value] : RunDetailFields(ARecord)) {
        auto* text = new QLabel(Q(value), this);
        text->setObjectName(QStringLiteral("lblRunField%1").arg(index++));
        text->setTextFormat(Qt::PlainText); // names and errors are never markup
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        // Compared with the bare label, before the colon is added below. It must match the text
        // from RunDetailFields exactly, or the error loses its red.
        if (ARecord.Outcome == TRunOutcome::Failure && label == "Hata") {
            text->setStyleSheet(QStringLiteral("color: #c0392b;"));
        }
        form->addRow(Q(label + ":"), text);
    }
    layout->addLayout(form);

    layout->addWidget(new QLabel(QStringLiteral("Veritabanları"), this));
    FDatabases = Table(this, "tblRunDatabases",
                       {QStringLiteral("Veritabanı"), QStringLiteral("Sonuç"), QStringLiteral("Hata")});
    FDatabases->setColumnWidth(0, 200);
    for (const TDatabaseRun& database : ARecord.Databases) {
        AddRow(FDatabases, {database.Name, DatabaseOutcomeText(database.Outcome), database.Error});
    }
    // Stretch 1 here against 2 for the files: of 300 spare pixels this table gets about 100 and
    // the files about 200.
    layout->addWidget(FDatabases, 1);

    layout->addWidget(new QLabel(QStringLiteral("Dosyalar"), this));
    FFiles = Table(this, "tblRunFiles",
                   {QStringLiteral("Dosya"), QStringLiteral("Boyut"), QStringLiteral("SHA-256")});
    FFiles->setColumnWidth(0, 330);
    FFiles->setColumnWidth(1, 90);
    for (const TBackupFileRecord& file : ARecord.Files) {
        // A negative size means there is none to show, while 0 is a real size and is formatted.
        AddRow(FFiles, {file.Path, file.Size < 0 ? "-" : FormatFileSize(file.Size),
                        file.Sha256.empty() ? "-" : file.Sha256});
    }
    layout->addWidget(FFiles, 2);

    auto* buttons = new QDialogButtonBox(this);
    FRestore = buttons->addButton(QStringLiteral("Geri yükle"), QDialogButtonBox::ActionRole);
    FRestore->setObjectName("btnRunRestore");
    FRestore->setEnabled(false);
    // Reads FStartRestore at the time of the click, so SetRestore can come after the constructor
    // and may be called again. The test matters because calling an empty std::function throws.
    connect(FRestore, &QPushButton::clicked, this, [this] {
        if (FStartRestore) {
            FStartRestore();
        }
    });
    QPushButton* close = buttons->addButton(QStringLiteral("Kapat"), QDialogButtonBox::RejectRole);
    close->setObjectName("btnRunClose");
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void TRunDetailDialog::SetRestore(const QString& AUnavailable, std::function<void()> AStart) {
    // With a reason given, AStart is dropped, so no callback from an earlier call stays behind a
    // disabled button.
    FStartRestore = AUnavailable.isEmpty() ? std::move(AStart) : std::function<void()>();
    FRestore->setEnabled(AUnavailable.isEmpty());
    FRestore->setToolTip(AUnavailable);
}
