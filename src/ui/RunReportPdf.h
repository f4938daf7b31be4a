#pragma once
// The report of runs as a PDF document, printed by Qt from the report's HTML:
// A4 landscape, with the fonts embedded so the Turkish letters read right
// wherever it is opened.

#include "backup/RunHistory.h"

#include <QByteArray>
#include <QString>

QByteArray RunReportPdf(const TRunReport& AReport);

// Writes the PDF to APath in one step (never half written). Raises
// EKestrivoError with the reason.
void WriteRunReportPdf(const QString& APath, const TRunReport& AReport);
