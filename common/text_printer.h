// Printing a plain text: on the default printer, or into a PDF file. Tests put a
// recorder in its place.
#pragma once

#include <QString>

namespace velmar {

class TextPrinter {
public:
    virtual ~TextPrinter() = default;
    // Prints `text` as one document. False, with the reason in `error`, when it cannot.
    virtual bool print(const QString& text, const QString& documentName, QString& error) = 0;
};

// Prints with Qt's print support: to the default printer, or, with a file name, into a
// PDF file. Pages have margins of 15 mm, a fixed-pitch font, long lines wrapped.
class QtTextPrinter final : public TextPrinter {
public:
    explicit QtTextPrinter(QString pdfFile = QString()) : pdfFile_(std::move(pdfFile)) {}
    bool print(const QString& text, const QString& documentName, QString& error) override;

private:
    QString pdfFile_;
};

// The default printer.
TextPrinter& systemPrinter();

}  // namespace velmar
