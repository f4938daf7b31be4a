/*
 * Turns journal records into a two-sheet workbook and puts it in place of the target by a rename.
 * WriteRunWorkbook creates the book under a partial name, Fill writes the rows through one sheet
 * writer per sheet, and closing the book produces the file. A guard frees the book if an exception
 * comes before the close. Failures to create, close or rename end in an EKestrivoError, and the
 * last two remove the partial file first.
 */
#include "ui/RunWorkbook.h"

#include "backup/RunHistory.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/Guid.h"

#include <xlsxwriter.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Frees the workbook if it was never closed (closing writes and frees it).
struct TWorkbookGuard {
    // Null means there is nothing left to free. WriteRunWorkbook sets it so after closing, since a
    // second free would hit memory already released.
    lxw_workbook* Book;
    ~TWorkbookGuard() {
        if (Book != nullptr) {
            lxw_workbook_free(Book);
        }
    }
};

// A cursor over one sheet: Text, Number and Time fill the current cell and step one column right,
// and NextRow goes back to column 0 a row lower. Nothing ties a value to its caption, so a row's
// calls must follow the order of the columns given to Header.
class TSheetWriter {
public:
    TSheetWriter(lxw_worksheet* ASheet, lxw_format* ADate) : FSheet(ASheet), FDate(ADate) {}

    // Writes the captions to row 0 without moving the cursor, and keeps their count for Finish.
    // The widths are in the spreadsheet's character units.
    void Header(std::initializer_list<std::pair<const char*, double>> AColumns, lxw_format* ABold) {
        lxw_col_t col = 0;
        for (const auto& [caption, width] : AColumns) {
            worksheet_write_string(FSheet, 0, col, caption, ABold);
            worksheet_set_column(FSheet, col, col, width, nullptr);
            ++col;
        }
        FColumns = col;
        // The header stays in view; the filter's arrows sit on it.
        worksheet_freeze_panes(FSheet, 1, 0);
    }
    void Text(const std::string& AText) {
        worksheet_write_string(FSheet, FRow, FCol++, AText.c_str(), nullptr);
    }
    void Number(double AValue) { worksheet_write_number(FSheet, FRow, FCol++, AValue, nullptr); }
    // TDateTime counts days from 30.12.1899, as the spreadsheet's serial dates do.
    void Time(TDateTime AValue) {
        // Zero or less stands for no time and leaves the cell empty. The column still advances, so
        // the later values stay under their captions.
        if (AValue > 0) {
            worksheet_write_number(FSheet, FRow, FCol, AValue, FDate);
        }
        ++FCol;
    }
    void NextRow() {
        ++FRow;
        FCol = 0;
    }
    // The filter over the header and every row written (FRow is the next one).
    void Finish() { worksheet_autofilter(FSheet, 0, 0, FRow - 1, static_cast<lxw_col_t>(FColumns - 1)); }

private:
    lxw_worksheet* FSheet;
    lxw_format* FDate;
    // Starts below the header. After three rows it is 4 and the filter covers rows 0 to 3; with no
    // records it stays 1 and the filter covers the header alone.
    lxw_row_t FRow = 1;
    lxw_col_t FCol = 0;
    lxw_col_t FColumns = 0;
};

void Fill(lxw_workbook* ABook, const std::vector<TJournalRecord>& ARecords) {
    // The workbook owns both formats and frees them with itself.
    lxw_format* bold = workbook_add_format(ABook);
    format_set_bold(bold);
    lxw_format* date = workbook_add_format(ABook);
    format_set_num_format(date, "dd.mm.yyyy hh:mm:ss");

    TSheetWriter runs(workbook_add_worksheet(ABook, "Geçmiş"), date);
    runs.Header({{"Başlangıç", 20},
                 {"Bitiş", 20},
                 {"Görev", 24},
                 {"Tür", 14},
                 {"Başlatan", 14},
                 {"Sonuç", 11},
                 {"Başarılı", 9},
                 {"Başarısız", 10},
                 {"Boyut (bayt)", 14},
                 {"Süre (sn)", 10},
                 {"Hedef klasör", 30},
                 {"Ayrıntı", 50},
                 {"Çalışma kimliği", 40}},
                bold);
    TSheetWriter files(workbook_add_worksheet(ABook, "Dosyalar"), date);
    files.Header({{"Başlangıç", 20},
                  {"Görev", 24},
                  {"Veritabanı", 18},
                  {"Dosya", 60},
                  {"Boyut (bayt)", 14},
                  {"SHA-256", 68},
                  {"Çalışma kimliği", 40}},
                 bold);
    for (const TJournalRecord& record : ARecords) {
        runs.Time(record.Start);
        runs.Time(record.End);
        runs.Text(record.TaskName);
        runs.Text(EngineNameOfKey(record.Engine));
        runs.Text(RunTriggerText(record.Trigger));
        runs.Text(RunOutcomeText(record.Outcome));
        runs.Number(record.SucceededCount());
        runs.Number(record.FailedCount());
        // Cells hold numbers as doubles, which keep whole byte counts exact up to 2^53.
        runs.Number(static_cast<double>(record.Size));
        runs.Number(static_cast<double>(record.DurationSeconds));
        runs.Text(record.Storage);
        runs.Text(record.Error);
        runs.Text(record.RunID);
        runs.NextRow();
        // A run with three files gives one row on the first sheet and three here; a run without
        // files gives none here. The run ID ends the rows on both sheets, so they can be matched.
        for (const TBackupFileRecord& file : record.Files) {
            files.Time(record.Start);
            files.Text(record.TaskName);
            files.Text(file.Database);
            files.Text(file.Path);
            // A negative size has no number to show. The empty text steps over the column so the
            // hash still lands under its own caption; a size of 0 is written as a number.
            if (file.Size >= 0) {
                files.Number(static_cast<double>(file.Size));
            } else {
                files.Text("");
            }
            files.Text(file.Sha256);
            files.Text(record.RunID);
            files.NextRow();
        }
    }
    // The filters come last because their range depends on the rows written.
    runs.Finish();
    files.Finish();
}

} // namespace

void WriteRunWorkbook(const std::string& APath, const std::vector<TJournalRecord>& ARecords) {
    const fs::path target = PathFromUtf8(APath);
    // Eight characters of a new GUID, taken after its first one, keep the partial name from
    // clashing with another export. It lies in the target's folder, so the rename stays within one
    // file system.
    const fs::path partial = PathFromUtf8(APath + "." + platform::NewGuidString().substr(1, 8) + ".part");
    const std::string partialText = PathToUtf8(partial);
    lxw_workbook_options options = {};
    options.constant_memory = LXW_FALSE; // the autofilter needs the rows kept
    TWorkbookGuard guard{workbook_new_opt(partialText.c_str(), &options)};
    if (guard.Book == nullptr) {
        throw EKestrivoError("Excel dosyası oluşturulamadı: " + APath);
    }
    Fill(guard.Book, ARecords);
    // The file is put together and written here, so errors such as a full disk show up in this
    // result.
    const lxw_error closed = workbook_close(guard.Book);
    guard.Book = nullptr; // closing freed it, whatever the outcome
    std::error_code ec;
    if (closed != LXW_NO_ERROR) {
        fs::remove(partial, ec);
        throw EKestrivoError("Excel dosyası yazılamadı: " + APath + " (" + lxw_strerror(closed) + ")");
    }
    // The rename replaces an existing target.
    fs::rename(partial, target, ec);
    if (ec) {
        // A separate code, so the clean-up cannot overwrite the rename's reason before it is
        // reported.
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw EKestrivoError("Excel dosyası yazılamadı: " + APath + " (" + ec.message() + ")");
    }
}
