// The help viewer: reading the file, failures, printing what the box holds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>

#include "help_form.h"
#include "recording_messages.h"
#include "when_modal_opens.h"
#include "temp_folder.h"

namespace velmar {
namespace {

using velmar::test::whenModalOpens;

// Stands in for the printer: every call records its text and document name, and it fails, with
// failWith as the error, only when failWith is set.
class RecordingPrinter final : public TextPrinter {
public:
    bool print(const QString& text, const QString& documentName, QString& error) override {
        printed << text;
        names << documentName;
        if (!failWith.isEmpty()) error = failWith;
        return failWith.isEmpty();
    }
    QStringList printed;
    QStringList names;
    QString failWith;
};

// Each test gets a fresh temporary folder, message recorder and printer; writeFile puts a file in
// the folder byte for byte and returns its path.
class HelpFormTest : public testing::Test {
protected:
    std::string writeFile(const std::string& name, const std::string& content) {
        const std::string path = folder.file(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    test::TempFolder folder;
    test::RecordingMessages messages;
    RecordingPrinter printer;
    LinkState link{kTavixCommand};
};

// The file mixes CRLF and LF endings, a tab and a 300-dash line. The box must show it with CRLF
// turned into LF and nothing else changed, stay editable, not wrap, and always show both scroll
// bars.
TEST_F(HelpFormTest, ShowsTheWholeFileInAnEditableBox) {
    const std::string content = "Tavix User Utility\r\n\tfields:\n  \xc3\xa9t\xc3\xa9 " + std::string(300, '-') + "\n\nend";
    link.HelpPath = QString::fromStdString(writeFile("help.txt", content));
    HelpForm form(link, "Tavixuser Help", printer);
    form.Form_Load();
    EXPECT_TRUE(form.HelpLoaded);
    EXPECT_EQ(form.HelpText->toPlainText(), QString::fromUtf8(content.c_str()).replace("\r\n", "\n"));
    EXPECT_EQ(form.windowTitle(), "Tavixuser Help");
    EXPECT_FALSE(form.HelpText->isReadOnly());
    EXPECT_EQ(form.HelpText->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(form.HelpText->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.HelpText->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.cmdHelpPrint->text(), "&Print");
    EXPECT_EQ(form.cmdHelpClose->text(), "&Close");
    // Button sizes and positions are checked only after show, once the layout has placed them:
    // equal sizes, Close to the left of Print, and both below the text box.
    form.show();
    EXPECT_EQ(form.cmdHelpPrint->size(), form.cmdHelpClose->size());
    EXPECT_LT(form.cmdHelpClose->x(), form.cmdHelpPrint->x());
    EXPECT_GT(form.cmdHelpClose->y(), form.HelpText->geometry().bottom());
    EXPECT_TRUE(messages.shown.empty());
}

// An empty file still counts as loaded and gives no message.
TEST_F(HelpFormTest, EmptyFileGivesAnEmptyBoxAndNoMessage) {
    link.HelpPath = QString::fromStdString(writeFile("empty.txt", ""));
    HelpForm form(link, "Nimbaluser Help", printer);
    form.Form_Load();
    EXPECT_TRUE(form.HelpLoaded);
    EXPECT_TRUE(form.HelpText->toPlainText().isEmpty());
    EXPECT_TRUE(messages.shown.empty());
}

// Each unreadable path (a missing file, a file in a missing folder, or a folder itself) must give
// exactly one Information message titled "Error!" that names the path.
TEST_F(HelpFormTest, FileThatCannotBeReadGivesOneMessageAndNoWindow) {
    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"missing file", QString::fromStdString(folder.file("missing.txt"))},
        {"missing folder", QString::fromStdString(folder.file("no-folder/help.txt"))},
        {"a folder", QString::fromStdString(folder.path().string())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.shown.clear();
        link.HelpPath = c.path;
        bool windowShown = false;
        // Records whether a modal window is already up when the message appears, which shows that
        // the message comes before any help window.
        messages.onShow = [&windowShown](const Message&) {
            windowShown = QApplication::activeModalWidget() != nullptr;
        };
        HelpForm::showHelp(link, "Tavixuser Help", nullptr, printer);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].title, "Error!");
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Information);
        EXPECT_TRUE(messages.shown[0].text.contains(c.path)) << messages.shown[0].text.toStdString();
        EXPECT_FALSE(windowShown);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        messages.onShow = nullptr;
    }
    // A form that failed to load closes as soon as it is shown.
    HelpForm form(link, "Tavixuser Help", printer);
    form.Form_Load();
    EXPECT_FALSE(form.HelpLoaded);
    form.show();
    QApplication::processEvents();
    EXPECT_TRUE(form.isHidden());
}

// The file has no size limit; bench/ times a 50 MB one.
TEST_F(HelpFormTest, LargeFileLoadsWhole) {
    // Lines of 100 bytes are added until the text reaches 4 MiB, which takes 41944 lines and
    // 4194400 bytes.
    std::string line(99, 'x');
    line += '\n';
    std::string content;
    content.reserve(4u << 20);
    while (content.size() < (4u << 20)) content += line;
    link.HelpPath = QString::fromStdString(writeFile("big.txt", content));
    HelpForm form(link, "Tavixuser Help", printer);
    form.Form_Load();
    EXPECT_TRUE(form.HelpLoaded);
    // The document's character count includes one closing paragraph separator beyond the text,
    // hence the minus one; each newline counts as one character.
    EXPECT_EQ(form.HelpText->document()->characterCount() - 1, static_cast<int>(content.size()));
}

TEST_F(HelpFormTest, PrintTakesTheTextAsEditedAndTheNextOpeningReadsTheFileAgain) {
    link.HelpPath = QString::fromStdString(writeFile("help.txt", "first text\n"));
    // The callback gets the modal help form, edits its text and prints before closing, so the
    // print must take the box's text and not the file's.
    whenModalOpens([](QWidget* modal) {
        auto* form = qobject_cast<HelpForm*>(modal);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->HelpText->toPlainText(), "first text\n");
        form->HelpText->appendPlainText("my note");
        form->cmdHelpPrint->click();
        form->cmdHelpClose->click();
    });
    HelpForm::showHelp(link, "Tavixuser Help", nullptr, printer);
    // appendPlainText starts a new paragraph after the trailing newline, which gives the blank
    // line between the file's text and the note.
    EXPECT_EQ(printer.printed, QStringList{"first text\n\nmy note"});
    EXPECT_EQ(printer.names, QStringList{"Tavixuser Help"});

    // Rewriting the file between openings shows that each showHelp reads it again rather than
    // keeping the earlier, edited text.
    writeFile("help.txt", "second text\n");
    QString shown;
    whenModalOpens([&shown](QWidget* modal) {
        auto* form = qobject_cast<HelpForm*>(modal);
        shown = form->HelpText->toPlainText();
        form->close();
    });
    HelpForm::showHelp(link, "Tavixuser Help", nullptr, printer);
    EXPECT_EQ(shown, "second text\n");
    EXPECT_TRUE(messages.shown.empty());
}

// A failing print gives one Warning whose text contains the printer's error.
TEST_F(HelpFormTest, PrintFailureIsReported) {
    link.HelpPath = QString::fromStdString(writeFile("help.txt", "text"));
    printer.failWith = "No printer is set up on this computer.";
    HelpForm form(link, "Tavixuser Help", printer);
    form.Form_Load();
    form.cmdHelpPrint->click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("No printer is set up on this computer."));
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
}

// Only standard output is kept, after waiting up to 60 seconds; a tool that cannot start yields
// empty text, which makes the checks on its output fail.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Reads an installed help file from the build's bin folder as Latin-1; a file that cannot be
// opened fails the test and gives empty text.
QString helpFile(const char* name) {
    QFile file(QStringLiteral(VELMAR_BIN_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromLatin1(file.readAll());
}

// The lines of a text that hold anything, each with its runs of blanks made one (a PDF's
// text comes back with its columns spaced by the reader's own measure).
QStringList filledLines(const QString& text) {
    QStringList lines;
    // Splitting also at form feeds separates pdftotext's pages, so page breaks do not merge lines.
    for (const QString& line : text.split(QRegularExpression("[\n\f]")))
        if (!line.trimmed().isEmpty()) lines << line.simplified();
    return lines;
}

const char* const kHelpFiles[] = {"tavixuser_help.txt", "nimbaluser_help.txt"};

// 150 numbered lines plus one 308-character line ("LONG", sixty "-word" pieces, "END") must fill
// at least three pages. The test also checks that the first, middle and last numbered lines
// appear, that the long line wraps so END survives, and that the last page has text, so no empty
// page trails.
TEST_F(HelpFormTest, PdfHasEveryLineWrappedOnPagesWithNoEmptyOneAtTheEnd) {
    QString text;
    for (int i = 1; i <= 150; ++i) text += QStringLiteral("line %1 of the help\n").arg(i);
    text += "LONG" + QString(60, ' ').replace(' ', "-word") + " END\n";
    const QString pdf = QString::fromStdString(folder.file("help.pdf"));
    QString error;
    ASSERT_TRUE(QtTextPrinter(pdf).print(text, "Tavixuser Help", error)) << error.toStdString();

    const QString info = run("pdfinfo", {pdf});
    const QRegularExpressionMatch pages = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    ASSERT_TRUE(pages.hasMatch()) << info.toStdString();
    const int count = pages.captured(1).toInt();
    EXPECT_GE(count, 3);
    const QString all = run("pdftotext", {"-layout", pdf, "-"});
    for (int i : {1, 75, 150}) EXPECT_TRUE(all.contains(QStringLiteral("line %1 of the help").arg(i))) << i;
    // The long line is wrapped, not cut: its end is printed.
    EXPECT_TRUE(all.contains("END"));
    // -f and -l limit the extraction to the last page that pdfinfo counted.
    const QString last = run("pdftotext", {"-f", QString::number(count), "-l", QString::number(count), pdf, "-"});
    EXPECT_FALSE(last.trimmed().isEmpty());
}

// An A4 page with 15 mm margins holds about 85 characters of the 10-point font; the
// longest line of the help files has 74.
TEST_F(HelpFormTest, HelpFilesPrintWithEveryLineWhole) {
    for (const char* name : kHelpFiles) {
        SCOPED_TRACE(name);
        const QString text = helpFile(name);
        const QString pdf = QString::fromStdString(folder.file(std::string(name) + ".pdf"));
        QString error;
        ASSERT_TRUE(QtTextPrinter(pdf).print(text, "Help", error)) << error.toStdString();
        // Comparing filled lines ignores blank lines and column spacing, so any cut or split line
        // of the help file shows up as a difference.
        EXPECT_EQ(filledLines(run("pdftotext", {"-layout", pdf, "-"})), filledLines(text));
    }
}

// Through the print service to its default printer, a PDF printer that leaves each job in
// VELMAR_TEST_PRINTER_OUTPUT, named after the document (common/tests/print_through_cups.sh
// sets one up). The service's PDF has its own glyph codes, so only its lines are counted.
TEST_F(HelpFormTest, HelpFilesPrintWithEveryLineWholeOnTheDefaultPrinter) {
    const QString output = qEnvironmentVariable("VELMAR_TEST_PRINTER_OUTPUT");
    if (output.isEmpty()) GTEST_SKIP() << "no print service with a PDF printer set up for tests";
    for (const char* name : kHelpFiles) {
        SCOPED_TRACE(name);
        const QString text = helpFile(name);
        // The process id and the file's base name make each job's name unique, so its PDF can be
        // found among earlier jobs in the output folder.
        const QString document = QStringLiteral("velmar-print-test-%1-%2")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(QString::fromLatin1(name).section('.', 0, 0));
        QString error;
        ASSERT_TRUE(QtTextPrinter().print(text, document, error)) << error.toStdString();
        const QDir outputFolder(output);
        QString pdf;
        // A PDF counts as printed once pdfinfo reports its pages, since a file still being written
        // gives no page count; polling lasts up to 120 seconds.
        const auto printed = [&] {
            const QStringList found = outputFolder.entryList({"*" + document + "*.pdf"}, QDir::Files);
            if (found.isEmpty()) return false;
            pdf = outputFolder.filePath(found.first());
            return run("pdfinfo", {pdf}).contains("Pages:");  // written whole
        };
        ASSERT_TRUE(QTest::qWaitFor(printed, 120000)) << "no PDF for " << document.toStdString();
        EXPECT_EQ(filledLines(run("pdftotext", {"-layout", pdf, "-"})).size(), filledLines(text).size());
        // Each found PDF is removed, so a later run cannot pick it up.
        QFile::remove(pdf);
    }
}

}  // namespace
}  // namespace velmar
