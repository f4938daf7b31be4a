#pragma once
// The history as an Excel workbook (.xlsx, through libxlsxwriter): a sheet of
// runs and a sheet of the files they wrote, with typed cells (times as dates,
// sizes and counts as numbers), a frozen header and a filter on it. Plain
// C++: no Qt here.

#include "backup/RunJournal.h"

#include <string>
#include <vector>

// Writes ARecords (newest first) to APath (UTF-8). The workbook is written
// beside it and put in place only when complete, so a failure leaves no
// half-written file and an existing one as it was. Raises EKestrivoError
// with the reason.
void WriteRunWorkbook(const std::string& APath, const std::vector<TJournalRecord>& ARecords);
