/*
 * Renders a run report to PDF bytes in memory, then puts them on disk. RunReportPdf loads the
 * report's HTML into a text document and prints it through a PDF writer into a buffer.
 * WriteRunReportPdf takes those finished bytes to the atomic file write, so the target is not
 * touched until rendering is over.
 */
#include "ui/RunReportPdf.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/AtomicFile.h"
#include "ui/pages/PageCommon.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

QByteArray RunReportPdf(const TRunReport& AReport) {
    // The writer prints into the buffer and the buffer into these bytes, so the order of
    // declaration keeps each alive for the one that uses it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(Q(AReport.Title));
        writer.setCreator(QStringLiteral("Kestrivo"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                         QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
        QTextDocument document;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(8);
        document.setDefaultFont(font);
        document.setHtml(Q(RunReportHtml(AReport)));
        document.print(&writer);
    } // the writer finishes the document when it goes
    return bytes;
}

void WriteRunReportPdf(const QString& APath, const TRunReport& AReport) {
    const QByteArray bytes = RunReportPdf(AReport);
    try {
        platform::WriteFileAtomically(PathFromUtf8(U8(APath)),
                                      std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                                      false);
    } catch (const std::exception& e) {
        // A failed write is raised again with the path and the reason; rendering happens before
        // the try.
        throw EKestrivoError("PDF dosyası yazılamadı: " + U8(APath) + " (" + e.what() + ")");
    }
}
