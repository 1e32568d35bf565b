#include "text_printer.h"

#include <QFontDatabase>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>
#include <QTextOption>

namespace velmar {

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

    QTextDocument document;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    document.setDefaultFont(font);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setPlainText(text);
    document.print(&printer);
    if (printer.printerState() == QPrinter::Error) {
        error = QObject::tr("The printer reported an error.");
        return false;
    }
    return true;
}

TextPrinter& systemPrinter() {
    static QtTextPrinter printer;
    return printer;
}

}  // namespace velmar
