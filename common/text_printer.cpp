/*
 * Prints plain text through Qt: print() picks the default printer or a PDF file, sets 15 mm
 * margins, checks the device, then opens a painter and hands a 10-point fixed-pitch font to
 * printLines, which lays each paragraph out at page width and places its lines down the page,
 * turning pages as needed. Failures return false with translated text in `error`. systemPrinter
 * hands out one QtTextPrinter, made on first use.
 */
#include "text_printer.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextLayout>
#include <QTextOption>

namespace velmar {
namespace {

// Lays the text out on the printer's pages line by line: a line wider than the page wraps
// at a word (or inside a word longer than the page), a page takes the lines that fit
// whole, and blank lines at the end of a page start no new one.
void printLines(const QString& text, const QFont& font, QPrinter& printer, QPainter& painter) {
    // The printable area inside the margins, in the painter's units; y runs from 0 at its top.
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab stops every eight space widths, measured with the printer's metrics.
    option.setTabStopDistance(QFontMetricsF(font, &printer).horizontalAdvance(QLatin1Char(' ')) * 8);
    qreal y = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font, &printer);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(page.width());
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            const bool fits = y + line.height() <= page.height();
            if (line.textLength() == 0) {
                y = fits ? y + line.height() : page.height();
                continue;
            }
            // At y 0 the line is first on its page; a line taller than the page is drawn there
            // rather than turning page after page.
            if (!fits && y > 0) {
                printer.newPage();
                y = 0;
            }
            // line.y() is the line's offset within its paragraph's layout; subtracting it puts the
            // line's top at y.
            line.draw(&painter, QPointF(0, y - line.y()));
            y += line.height();
        }
    }
}

}  // namespace

bool QtTextPrinter::print(const QString& text, const QString& documentName, QString& error) {
    QPrinter printer(QPrinter::HighResolution);
    if (pdfFile_.isEmpty()) {
        const QPrinterInfo defaultPrinter = QPrinterInfo::defaultPrinter();
        if (defaultPrinter.isNull()) {
            error = QObject::tr("No printer is set up on this computer.");
            return false;
        }
        printer.setPrinterName(defaultPrinter.printerName());
    } else {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfFile_);
    }
    printer.setDocName(documentName);
    printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    if (!printer.isValid()) {
        error = QObject::tr("The printer cannot be used.");
        return false;
    }

    QPainter painter;
    if (!painter.begin(&printer)) {
        error = QObject::tr("The printer cannot be used.");
        return false;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    // The font is tied to the printer so sizes and metrics follow its resolution.
    printLines(text, QFont(font, &printer), printer, painter);
    painter.end();
    // Some failures show only once painting ends.
    if (printer.printerState() == QPrinter::Error) {
        error = QObject::tr("The printer reported an error.");
        return false;
    }
    return true;
}

TextPrinter& systemPrinter() {
    // Made on the first call with no PDF file, so it always prints to the default printer.
    static QtTextPrinter printer;
    return printer;
}

}  // namespace velmar
