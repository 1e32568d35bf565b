// The traffic window end to end: real exchanges through the driver with the simulated brain
// reach the table, the statistics and the status bar; captures and CSV; pause; a sniffed line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFile>
#include <QInputDialog>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <array>
#include <chrono>
#include <functional>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "address_statistics_model.h"
#include "brain_process.h"
#include "capture_file.h"
#include <velmar/proto/frame.h>
#include "find_bar.h"
#include "frame_details_pane.h"
#include "frame_filter.h"
#include "frame_table_model.h"
#include "frame_text.h"
#include "live_source.h"
#include "monitor_session.h"
#include "monitor_window.h"
#include "plot_dock.h"
#include "record_builders.h"
#include "recording_messages.h"
#include "send_datagram.h"
#include "sniff_dialog.h"
#include "sniff_source.h"
#include "temp_folder.h"
#include "traffic_publisher.h"
#include "traffic_wire.h"
#include "velmarnrd.h"
#include "when_modal_opens.h"

namespace velmar::monitor {
namespace {

using velmar::test::RecordingMessages;
using velmar::test::ScopedEnv;
using velmar::test::TempFolder;
using velmarnrd::test::BrainProcess;

// Long enough for a loaded machine.
constexpr int kWaitMs = 20000;

// Each test gets a window that is listening, with its runtime and configuration folders in fresh
// temporary folders. The helpers run real exchanges with a simulated brain and read back the
// table, the statistics and the files.
class MonitorWindowTest : public testing::Test {
protected:
    // A window that cannot listen fails the test at once, printing the text of the source label.
    void SetUp() override { ASSERT_TRUE(window.startListening()) << window.sourceLabel->text().toStdString(); }

    // `count` Tavix commands 2 to address `address` of a brain started with `options`.
    static void exchange(const std::vector<std::string>& options, int count, int32_t address = 5,
                         int32_t retries = 0, float timeOut = 5.0f) {
        // The brain lives only for this call, so its terminal is gone once the exchange returns;
        // tests that need one port throughout call send with a single brain.
        BrainProcess brain(options);
        send(brain, count, address, retries, timeOut);
    }

    static void send(const BrainProcess& brain, int count, int32_t address, int32_t retries = 0,
                     float timeOut = 5.0f) {
        // Opens the brain's terminal at 19200 baud in the binary format with CRC16 checks, with
        // the given time-out and retries; any nonzero result fails the test.
        int32_t port = 0;
        ASSERT_EQ(velmarNrdPortOpenDevice(&port, brain.path().c_str(), 19200, timeOut, retries,
                                          VELMARNRD_FORMAT_BINARY, VELMARNRD_VERIFICATION_CRC16),
                  0);
        // Each pass sends command 2 with zeroed positions, modifiers and info, so count commands
        // give count answers or time-outs in the table.
        for (int i = 0; i < count; ++i) {
            std::array<int32_t, 16> positions{}, info{};
            std::array<int32_t, 2> modifiers{};
            SendTavix(port, address, 2, positions.data(), modifiers.data(), info.data());
        }
        velmarNrdPortClose(port);
    }

    // Waits until the table holds `count` frames.
    bool waitForFrames(std::size_t count) {
        // At least count, not exactly; the checks that follow look at the rows themselves.
        return QTest::qWaitFor([&] { return window.frameModel->size() >= count; }, kWaitMs);
    }

    // The text of a cell of the table as shown (after the filters).
    QString cell(int row, Column column) const {
        // The view's model is the filter proxy, or any proxy a test has set, so rows and cells are
        // as shown after filtering and sorting.
        const QAbstractItemModel* shown = window.frameTable->model();
        return shown->data(shown->index(row, static_cast<int>(column))).toString();
    }

    // The statistics row of an address (of a source), column by column.
    QStringList statisticsRow(const QString& address, const QString& source = QString()) const {
        return statisticsRow(address, window, source);
    }
    // Returns the first statistics row whose Address cell matches and, when a source is given,
    // whose Source cell matches too, as strings for every column. It returns an empty list when no
    // row matches, so value() on it yields an empty string.
    static QStringList statisticsRow(const QString& address, const MonitorWindow& shown,
                                     const QString& source = QString()) {
        const AddressStatisticsModel& model = *shown.statisticsModel;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.data(model.index(row, AddressStatisticsModel::Address)).toString() != address) continue;
            if (!source.isEmpty() && model.data(model.index(row, AddressStatisticsModel::Source)).toString() != source)
                continue;
            QStringList cells;
            for (int c = 0; c < AddressStatisticsModel::ColumnCount; ++c)
                cells << model.data(model.index(row, c)).toString();
            return cells;
        }
        return {};
    }

    // A file that cannot be opened reads as an empty byte array.
    static QByteArray fileBytes(const std::string& path) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Answers the question before frames never saved are discarded, and counts it.
    void answerDiscard(QMessageBox::StandardButton answer) {
        velmar::test::whenModalOpens([this, answer](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->objectName(), "discardFramesBox");
            discardQuestions << box->text();
            box->button(answer)->click();
        });
    }

    // Members are built in declaration order, so both environment variables point at the temporary
    // folders before window is constructed, and window is destroyed first.
    TempFolder runtime;
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.path().string()};
    TempFolder config;
    ScopedEnv configDir{"XDG_CONFIG_HOME", config.path().string()};
    QStringList discardQuestions;
    // Gathers the messages the window shows; tests read them from shown.
    RecordingMessages messages;
    MonitorWindow window;
};

// For each brain behaviour, two commands give four rows, each command followed by its answer. The
// statistics and the errors-only, check and status filters are checked against those rows.
TEST_F(MonitorWindowTest, ExchangesAppearWithBytesVerificationAndRoundTrip) {
    const struct {
        const char* name;
        std::vector<std::string> brain;
        const char* verification;  // of the answers
        const char* status;
        bool error;
    } cases[] = {
        {"answered", {}, "OK", "status 0", false},
        {"bad verification", {"--bad-verification"}, "BAD", "status -28", true},
        {"brain error", {"--brain-error", "-5"}, "OK", "status -5", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // clearFrames is called directly, not through actionClear, with no discard answer set up.
        window.clearFrames();
        exchange(c.brain, 2);
        ASSERT_TRUE(waitForFrames(4));
        ASSERT_EQ(window.frameTable->model()->rowCount(), 4);
        for (int row = 0; row < 4; ++row) {
            SCOPED_TRACE(row);
            // Even rows are the commands, and each command's answer follows it.
            const bool command = row % 2 == 0;
            EXPECT_EQ(cell(row, Column::Direction), command ? "tx" : "rx");
            EXPECT_EQ(cell(row, Column::Program), "velmarmonitor_tests");
            // The driver runs inside this test process, so the program and the pid are the test
            // binary's own.
            EXPECT_EQ(cell(row, Column::Pid), QString::number(::getpid()));
            EXPECT_EQ(cell(row, Column::Address), "5");
            EXPECT_EQ(cell(row, Column::Attempt), "1");
            EXPECT_TRUE(cell(row, Column::Bytes).startsWith("01 ")) << cell(row, Column::Bytes).toStdString();
            EXPECT_EQ(cell(row, Column::Verification), command ? "OK" : c.verification);
            EXPECT_EQ(cell(row, Column::CommandOrStatus), command ? "command 2" : c.status);
            // Only the answer rows carry a round trip, a positive whole number.
            if (command) {
                EXPECT_TRUE(cell(row, Column::RoundTrip).isEmpty());
            } else {
                bool isNumber = false;
                EXPECT_GT(cell(row, Column::RoundTrip).toLongLong(&isNumber), 0);
                EXPECT_TRUE(isNumber) << cell(row, Column::RoundTrip).toStdString();
            }
        }
        // The statistics count the two commands and what came back.
        const QStringList stats = statisticsRow("5");
        ASSERT_EQ(stats.size(), AddressStatisticsModel::ColumnCount);
        EXPECT_EQ(stats[AddressStatisticsModel::Requests], "2");
        // Answers counts only answers whose check passed. It is 0 under --bad-verification, while
        // the brain error case still counts 2 answers along with 2 brain errors.
        EXPECT_EQ(stats[AddressStatisticsModel::Answers], c.verification == std::string("OK") ? "2" : "0");
        EXPECT_EQ(stats[AddressStatisticsModel::VerificationErrors], c.error && c.verification != std::string("OK") ? "2" : "0");
        EXPECT_EQ(stats[AddressStatisticsModel::BrainErrors], c.status == std::string("status -5") ? "2" : "0");
        // Errors only keeps the answers that failed; so do their check and their status.
        window.errorsOnlyCheck->setChecked(true);
        // Errors only keeps the two failed answers in both error cases, and hides all four rows
        // when everything was answered.
        EXPECT_EQ(window.frameTable->model()->rowCount(), c.error ? 2 : 0);
        window.errorsOnlyCheck->setChecked(false);
        window.checkFilter->setCurrentIndex(window.checkFilter->findText(c.verification));
        // OK also matches the commands, so it keeps all four rows unless the answers carry BAD;
        // then BAD matches the 2 answers alone.
        EXPECT_EQ(window.frameTable->model()->rowCount(), c.verification == std::string("OK") ? 4 : 2);
        window.checkFilter->setCurrentIndex(0);
        window.statusFilter->setCurrentIndex(window.statusFilter->findText(c.status));
        EXPECT_EQ(window.frameTable->model()->rowCount(), 2);
        window.statusFilter->setCurrentIndex(0);
        // With every filter back at its first entry, the frames label counts all four frames
        // again.
        EXPECT_TRUE(window.framesLabel->text().contains("4 shown of 4")) << window.framesLabel->text().toStdString();
    }
}

// Row 1 is the answer to the one command: its details list the status, kind and verification, and
// its dump starts at offset 0000 with the byte 01.
TEST_F(MonitorWindowTest, SelectingAFrameShowsItsFieldsAndBytes) {
    exchange({}, 1);
    ASSERT_TRUE(waitForFrames(2));
    window.frameTable->selectRow(1);
    const QString dump = window.detailsPane->bytesView->toPlainText();
    EXPECT_TRUE(dump.startsWith("0000  01 ")) << dump.toStdString();
    QStringList fields;
    for (int i = 0; i < window.detailsPane->fieldsView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = window.detailsPane->fieldsView->topLevelItem(i);
        fields << item->text(0) + ": " + item->text(1);
    }
    EXPECT_TRUE(fields.contains("Status: 0: Success")) << fields.join('\n').toStdString();
    EXPECT_TRUE(fields.contains("Kind: t (Tavix answer)")) << fields.join('\n').toStdString();
    EXPECT_TRUE(fields.contains("Verification: ok"));
}

// Three exchanges to address 9: a brain error, a plain answer, and a silent brain with one retry
// and a 0.2 s time-out. Both attempts of the silent exchange time out, which makes eight frames.
TEST_F(MonitorWindowTest, ATimeOutCountsForTheCommandsAddress) {
    exchange({"--brain-error", "-5"}, 1, 9);
    exchange({}, 1, 9);
    exchange({"--silent"}, 1, 9, 1, 0.2f);
    ASSERT_TRUE(waitForFrames(8));
    // The statuses seen are offered in their order.
    QStringList statuses;
    for (int i = 0; i < window.statusFilter->count(); ++i) statuses << window.statusFilter->itemText(i);
    // The statuses are sorted, not in arrival order: -5 and 0 arrived before -27.
    EXPECT_EQ(statuses.join(", "), "All statuses, status -27, status -5, status 0");
    // After the clear only the silent exchange is held; rows 1 and 3 are the time-outs of attempts
    // 1 and 2.
    window.clearFrames();
    exchange({"--silent"}, 1, 9, 1, 0.2f);
    ASSERT_TRUE(waitForFrames(4));
    EXPECT_EQ(cell(1, Column::Address), "9");
    EXPECT_EQ(cell(1, Column::Verification), "\u2013");
    EXPECT_EQ(cell(1, Column::CommandOrStatus), "status -27");
    EXPECT_EQ(cell(3, Column::Attempt), "2");
    const QStringList stats = statisticsRow("9");
    ASSERT_FALSE(stats.isEmpty());
    // Both attempts count as requests and as time-outs; with no answer there is no shortest round
    // trip, so RttMin is empty.
    EXPECT_EQ(stats[AddressStatisticsModel::Requests], "2");
    EXPECT_EQ(stats[AddressStatisticsModel::TimeOuts], "2");
    EXPECT_EQ(stats[AddressStatisticsModel::RttMin], "");
}

// Two brains are open at once, so the filters offer one program and a port for each brain's
// terminal.
TEST_F(MonitorWindowTest, FiltersOfferWhatWasSeen) {
    // Two brains at once, on terminals of their own.
    BrainProcess first, second;
    send(first, 1, 5);
    send(second, 1, 6);
    ASSERT_TRUE(waitForFrames(4));
    ASSERT_EQ(window.programFilter->count(), 2);
    EXPECT_EQ(window.programFilter->itemText(1), "velmarmonitor_tests");
    EXPECT_EQ(window.portFilter->count(), 3) << "all ports, and each brain's terminal";

    // Typed as the user types, in decimal or in hexadecimal.
    for (const char* typed : {"6", "0x06"}) {
        window.addressFilter->clear();
        QTest::keyClicks(window.addressFilter, QString::fromLatin1(typed));
        EXPECT_EQ(window.addressFilter->text(), typed);
        EXPECT_EQ(window.frameTable->model()->rowCount(), 2) << typed;
    }
    // Index 1 is the first brain's terminal, whose frames go to address 5, so the address filter
    // for 6 leaves no row.
    window.portFilter->setCurrentIndex(1);
    EXPECT_EQ(window.frameTable->model()->rowCount(), 0) << "the first brain's port had address 5";
    window.addressFilter->clear();
    EXPECT_EQ(window.frameTable->model()->rowCount(), 2);
    // Program index 1 is the test binary, which sent every frame, so with all ports selected all
    // four rows come back.
    window.programFilter->setCurrentIndex(1);
    window.portFilter->setCurrentIndex(0);
    EXPECT_EQ(window.frameTable->model()->rowCount(), 4);
    EXPECT_TRUE(window.framesLabel->text().contains("4 shown of 4"));
}

// The frames are in time order; a click on a column's title sorts the view by that column,
// a second click the other way.
TEST_F(MonitorWindowTest, ClickingATitleSortsTheView) {
    // Header clicks need a shown, exposed window, so that the header sections have real positions.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    exchange({}, 1, 6);
    exchange({}, 1, 5);
    ASSERT_TRUE(waitForFrames(4));
    QHeaderView* titles = window.frameTable->horizontalHeader();
    EXPECT_EQ(titles->sortIndicatorSection(), static_cast<int>(Column::Time));
    EXPECT_EQ(titles->sortIndicatorOrder(), Qt::AscendingOrder);
    // In the model the frames stay in time order with non-negative deltas, whatever the view's
    // sort.
    for (std::size_t row = 1; row < window.frameModel->size(); ++row) {
        const Frame& frame = window.frameModel->frame(static_cast<int>(row));
        EXPECT_GE(frame.record.timeUs, window.frameModel->frame(static_cast<int>(row) - 1).record.timeUs);
        EXPECT_GE(frame.deltaUs, 0);
    }
    // Clicks the middle of the column's header section.
    const auto click = [&](Column column) {
        const int section = static_cast<int>(column);
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                          QPoint(titles->sectionViewportPosition(section) + titles->sectionSize(section) / 2,
                                 titles->height() / 2));
    };
    const auto shown = [&](Column column) {
        QStringList cells;
        for (int row = 0; row < window.frameTable->model()->rowCount(); ++row) cells << cell(row, column);
        return cells.join(' ');
    };
    // Time order: the exchange to 6 came first.
    EXPECT_EQ(shown(Column::Address), "6 6 5 5");
    click(Column::Address);
    EXPECT_EQ(shown(Column::Address), "5 5 6 6");
    // Rows with equal addresses keep their time order under the address sort.
    EXPECT_EQ(shown(Column::Direction), "tx rx tx rx") << "alike in address, in time order";
    click(Column::Address);
    EXPECT_EQ(shown(Column::Address), "6 6 5 5");
    // Sorting by time gives the arrival order back.
    click(Column::Time);
    EXPECT_EQ(shown(Column::Address), "6 6 5 5");
    EXPECT_EQ(shown(Column::Direction), "tx rx tx rx");
    // The details follow the frame selected in the sorted view.
    click(Column::Address);
    // Row 0 of the ascending address sort is the command to 5, and the details show that frame,
    // not the model's row 0.
    window.frameTable->selectRow(0);
    EXPECT_TRUE(window.detailsPane->fieldsView->findItems("Address", Qt::MatchExactly).value(0)->text(1) == "5");
}

TEST_F(MonitorWindowTest, PausedFramesAreCountedButNotShown) {
    // One brain throughout: its terminal is the port, and the statistics keep ports apart.
    const BrainProcess brain;
    send(brain, 1, 5);
    ASSERT_TRUE(waitForFrames(2));
    // While paused, the two further commands and their answers reach the statistics, which then
    // count 3 requests, but not the table.
    window.actionPause->trigger();
    send(brain, 2, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return statisticsRow("5").value(AddressStatisticsModel::Requests) == "3"; },
                                kWaitMs));
    EXPECT_EQ(window.frameModel->size(), 2u);
    EXPECT_TRUE(window.pausedLabel->isVisibleTo(&window));
    // The paused label counts the four frames not shown: two commands and two answers.
    EXPECT_TRUE(window.pausedLabel->text().contains("4")) << window.pausedLabel->text().toStdString();
    window.actionPause->trigger();
    send(brain, 1, 5);
    ASSERT_TRUE(waitForFrames(4));
    // Numbers follow on from the held frames only: after frames 1 and 2 the next pair is 3 and 4,
    // not 7 and 8.
    EXPECT_EQ(window.frameModel->frame(3).number, 4u) << "the paused frames were not kept";

    // The clear asks about the unsaved frames; Yes lets it empty the table and the statistics and
    // hide the paused label.
    answerDiscard(QMessageBox::Yes);
    window.actionClear->trigger();
    EXPECT_EQ(window.frameModel->size(), 0u);
    EXPECT_EQ(window.statisticsModel->rowCount(), 0);
    EXPECT_FALSE(window.pausedLabel->isVisibleTo(&window));
    EXPECT_TRUE(window.framesLabel->text().contains("0 shown of 0")) << window.framesLabel->text().toStdString();
}

TEST_F(MonitorWindowTest, CaptureSavedAndOpenedShowsTheSameFrames) {
    TempFolder files;
    exchange({}, 2, 5);
    exchange({"--bad-verification"}, 1, 6);
    ASSERT_TRUE(waitForFrames(6));
    // CSV holds the frames shown; a capture every frame, whatever the filters. Its times are
    // in the zone chosen, which a capture's window takes from the window that opened it.
    window.actionTimeUtc->trigger();
    // The address filter narrows the CSV only: the CSV holds a header and four frames while the
    // capture holds all six.
    window.addressFilter->setText("5");
    ASSERT_TRUE(window.saveCsv(QString::fromStdString(files.file("before.csv"))));
    ASSERT_TRUE(window.saveCapture(QString::fromStdString(files.file("capture.jsonl"))));
    const QByteArray before = fileBytes(files.file("before.csv"));
    EXPECT_EQ(before.count("\r\n"), 5) << "a header and the four frames of address 5";
    EXPECT_TRUE(before.startsWith("number,time,")) << before.toStdString();

    // A window that listens shows a capture in a window of its own, even when it holds no frame.
    window.clearFrames();
    std::unique_ptr<MonitorWindow> opened(window.openCapture(QString::fromStdString(files.file("capture.jsonl"))));
    ASSERT_NE(opened, nullptr);
    ASSERT_NE(opened.get(), &window);
    // The new window takes the UTC choice from the window that opened it.
    EXPECT_TRUE(opened->actionTimeUtc->isChecked());
    EXPECT_EQ(window.frameModel->size(), 0u);
    EXPECT_EQ(opened->frameModel->size(), 6u);
    opened->addressFilter->setText("5");
    EXPECT_EQ(opened->frameTable->model()->rowCount(), 4);
    ASSERT_TRUE(opened->saveCsv(QString::fromStdString(files.file("after.csv"))));
    // The same filter in the opened window gives byte-identical CSV, times included.
    EXPECT_EQ(fileBytes(files.file("after.csv")), before);
    // The statistics follow the filter, and name the capture as their source.
    EXPECT_EQ(statisticsRow("5", *opened).value(AddressStatisticsModel::Answers), "2");
    EXPECT_EQ(statisticsRow("5", *opened).value(AddressStatisticsModel::Source), "capture capture.jsonl");
    EXPECT_TRUE(statisticsRow("6", *opened).isEmpty());
    opened->addressFilter->clear();
    // Clearing the filter brings in address 6, whose one answer failed its check.
    EXPECT_EQ(statisticsRow("6", *opened).value(AddressStatisticsModel::VerificationErrors), "1");
    EXPECT_TRUE(opened->sourceLabel->text().contains("capture.jsonl"));
    EXPECT_TRUE(messages.shown.empty());

    // Saved in pcapng by its name, opened again: the same frames.
    const QString pcapng = QString::fromStdString(files.file("capture.pcapng"));
    ASSERT_TRUE(opened->saveCapture(pcapng));
    // pcapng files begin with the section header block type 0x0A0D0D0A; the name's .pcapng ending
    // chose the format.
    EXPECT_TRUE(fileBytes(files.file("capture.pcapng")).startsWith("\x0A\x0D\x0D\x0A"));
    std::unique_ptr<MonitorWindow> again(window.openCapture(pcapng));
    ASSERT_NE(again, nullptr);
    again->addressFilter->setText("5");
    ASSERT_TRUE(again->saveCsv(QString::fromStdString(files.file("again.csv"))));
    // Opened again from pcapng, the frames give the same CSV bytes, and no message was shown along
    // the way.
    EXPECT_EQ(fileBytes(files.file("again.csv")), before);
    EXPECT_TRUE(messages.shown.empty());
}

// With the pcapng filter, captureNamed replaces a .jsonl ending and adds .pcapng to a bare name.
// An ending already there is kept in any case of letters, the JSON filter changes nothing, and an
// empty name stays empty.
TEST(MonitorWindowNamesTest, ThePcapngFilterPutsItsEndingOnTheName) {
    const QString pcapng = QStringLiteral("pcapng captures (*.pcapng)");
    const QString json = QStringLiteral("Captures (*.jsonl)");
    const struct {
        const char* path;
        QString filter;
        const char* named;
    } cases[] = {
        {"/tmp/capture.jsonl", pcapng, "/tmp/capture.pcapng"}, {"/tmp/night", pcapng, "/tmp/night.pcapng"},
        {"/tmp/night.PCAPNG", pcapng, "/tmp/night.PCAPNG"},    {"/tmp/capture.jsonl", json, "/tmp/capture.jsonl"},
        {"/tmp/night.pcapng", json, "/tmp/night.pcapng"},      {"", pcapng, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MonitorWindow::captureNamed(QString::fromLatin1(c.path), c.filter).toStdString(), c.named) << c.path;
    // The pcapng filter must be among the filters the dialogs offer.
    EXPECT_TRUE(MonitorWindow::captureFilters().contains(pcapng)) << MonitorWindow::captureFilters().toStdString();
}

// Runs `action` with the message box named `name` once it is the modal widget: the file
// dialog before it may still be closing when the box is asked for.
void whenBoxOpens(const QString& name, std::function<void(QMessageBox*)> action,
                  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() +
                                                                   std::chrono::seconds(30)) {
    // Checks every 10 ms. While the active modal widget is not yet the named box it checks again,
    // until the deadline set at the first call passes.
    QTimer::singleShot(10, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->objectName() == name) return action(box);
        // Fails the test once the deadline passes with no box; the deadline is the one passed
        // down, not a new default.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no " << name.toStdString();
        whenBoxOpens(name, action, deadline);
    });
}

// The save dialogs ask about replacing the name as typed; the pcapng filter's ending makes it
// another file, which is asked about before it is replaced, and kept on Cancel.
TEST_F(MonitorWindowTest, ANameGivenThePcapngEndingIsAskedAboutBeforeItIsReplaced) {
    const struct {
        const char* name;
        // A pointer to a window member, so one loop can trigger either action.
        QAction* MonitorWindow::*action;
        const char* typed;
        QMessageBox::StandardButton answer;
        bool replaced;
    } cases[] = {
        {"record, cancel", &MonitorWindow::actionRecord, "recording.jsonl", QMessageBox::Cancel, false},
        {"save, replace", &MonitorWindow::actionSaveCapture, "capture", QMessageBox::Yes, true},
        {"save, cancel", &MonitorWindow::actionSaveCapture, "capture.jsonl", QMessageBox::Cancel, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder files;
        // The name the pcapng ending makes of what is typed: recording.jsonl becomes
        // recording.pcapng, and both capture.jsonl and capture become capture.pcapng. That file is
        // created beforehand, holding the text kept.
        const std::string changed = files.file(QFileInfo(QString::fromLatin1(c.typed)).completeBaseName().toStdString() +
                                             ".pcapng");
        QFile existing(QString::fromStdString(changed));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("kept");
        existing.close();
        QString question;
        // The file dialog takes the pcapng filter and the typed name. The replace box is watched
        // for before the accept, because the accept opens it while the dialog is still modal.
        velmar::test::whenModalOpens([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->selectNameFilter(QStringLiteral("pcapng captures (*.pcapng)"));
            dialog->selectFile(QString::fromStdString(files.file(c.typed)));
            whenBoxOpens("replaceCaptureBox", [&](QMessageBox* box) {
                question = box->text();
                box->button(c.answer)->click();
            });
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, which checks the name
        });
        (window.*c.action)->trigger();
        EXPECT_EQ(question.toStdString(), changed + " already exists. Do you want to replace it?");
        // Cancel leaves the file holding kept; Yes replaces it with a pcapng capture.
        EXPECT_EQ(fileBytes(changed) == "kept", !c.replaced);
        if (c.replaced) EXPECT_TRUE(fileBytes(changed).startsWith("\x0A\x0D\x0D\x0A"));
        // No case leaves a recording running: the record case was cancelled.
        EXPECT_FALSE(window.session->recording());
        EXPECT_TRUE(messages.shown.empty());
    }
}

TEST_F(MonitorWindowTest, ACaptureWithBadLinesOpensItsGoodOnesAndTellsTheRest) {
    TempFolder files;
    exchange({}, 2);
    ASSERT_TRUE(waitForFrames(4));
    ASSERT_TRUE(window.saveCapture(QString::fromStdString(files.file("good.jsonl"))));
    const QByteArray good = fileBytes(files.file("good.jsonl"));
    // A line that is no record in the middle, and the last line cut short as by a writer killed.
    const qsizetype second = good.indexOf('\n') + 1;
    QByteArray text = good.left(second) + "{\"time\":\"yesterday\"}\n" + good.mid(second) + good.left(40);
    QFile bad(QString::fromStdString(files.file("bad.jsonl")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(text);
    bad.close();
    QFile garbage(QString::fromStdString(files.file("garbage.jsonl")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // Six bytes in two lines, neither of them JSON.
    garbage.write(QByteArray("\x00\xFF\x01\n\x80\x81", 6));
    garbage.close();

    // A file with no record at all opens nothing, and what was shown stays.
    EXPECT_FALSE(window.openCapture(garbage.fileName()));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("garbage.jsonl")) << messages.shown[0].text.toStdString();
    EXPECT_TRUE(messages.shown[0].text.contains("line 1 (not JSON), line 2 (not JSON)"))
        << messages.shown[0].text.toStdString();
    EXPECT_EQ(window.frameModel->size(), 4u);

    // With no frames held and live listening closed, the capture opens in this window itself.
    window.clearFrames();
    window.liveSource->close();
    ASSERT_TRUE(window.openCapture(bad.fileName()));
    EXPECT_EQ(window.frameModel->size(), 4u);
    EXPECT_EQ(statisticsRow("5").value(AddressStatisticsModel::Requests), "2");
    ASSERT_EQ(messages.shown.size(), 2u);
    const QString told = messages.shown[1].text;
    EXPECT_TRUE(told.contains("Opened 4 frames of")) << told.toStdString();
    EXPECT_TRUE(told.contains("bad.jsonl")) << told.toStdString();
    EXPECT_TRUE(told.contains("2 lines skipped")) << told.toStdString();
    EXPECT_TRUE(told.contains("line 2 (\"time\" is not a UTC time with microseconds)")) << told.toStdString();
    EXPECT_TRUE(told.contains("line 6 (not JSON)")) << told.toStdString();
}

TEST_F(MonitorWindowTest, ACaptureOpenedWhileFramesAreHeldGetsAWindowThatTakesNoLiveFrames) {
    TempFolder files;
    const QString path = QString::fromStdString(files.file("capture.jsonl"));
    exchange({}, 3);
    ASSERT_TRUE(waitForFrames(6));
    ASSERT_TRUE(window.saveCapture(path));
    exchange({}, 1);
    ASSERT_TRUE(waitForFrames(8));

    // This window holds frames, so the capture gets a shown window of its own, with live
    // listening, sniffing and recording off.
    const QPointer<MonitorWindow> opened = window.openCapture(path);
    ASSERT_FALSE(opened.isNull());
    ASSERT_NE(opened.data(), &window);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_EQ(opened->frameModel->size(), 6u);
    EXPECT_EQ(window.frameModel->size(), 8u) << "the frames held stay";
    EXPECT_FALSE(opened->liveSource->isOpen());
    EXPECT_TRUE(opened->sourceLabel->text().contains("Capture capture.jsonl")) << opened->sourceLabel->text().toStdString();
    EXPECT_FALSE(opened->actionSniff->isEnabled());
    EXPECT_FALSE(opened->actionRecord->isEnabled());
    // A capture window cannot be made to listen.
    EXPECT_FALSE(opened->startListening());

    // Live frames go on reaching the live window only.
    exchange({}, 2);
    // 12 is the 8 frames held plus the 4 of the new exchange, while the capture window stays at 6.
    ASSERT_TRUE(waitForFrames(12));
    EXPECT_EQ(opened->frameModel->size(), 6u);
    EXPECT_TRUE(opened->framesLabel->text().contains("6 shown of 6")) << opened->framesLabel->text().toStdString();

    // A capture window holding frames opens the next capture in a window of its own too.
    const QPointer<MonitorWindow> again = opened->openCapture(path);
    ASSERT_FALSE(again.isNull());
    EXPECT_NE(again.data(), opened.data());
    EXPECT_NE(again.data(), &window);

    // A capture's frames are in its file: closing asks nothing.
    opened->close();
    again->close();
    // QPointer turns null when a window is deleted, so the wait shows both capture windows were
    // destroyed after closing, with no question asked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.isNull() && again.isNull(); }, kWaitMs));
    EXPECT_TRUE(discardQuestions.isEmpty()) << discardQuestions.join('\n').toStdString();
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MonitorWindowTest, ClearAndCloseAskBeforeFramesNeverSavedAreLost) {
    TempFolder files;
    enum class Before { Nothing, Save, Record, DoNotAsk };
    const struct {
        const char* name;
        Before before;
        QMessageBox::StandardButton answer;  // NoButton: no question
        bool cleared;
    } cases[] = {
        {"kept", Before::Nothing, QMessageBox::No, false},
        {"discarded", Before::Nothing, QMessageBox::Yes, true},
        {"saved", Before::Save, QMessageBox::NoButton, true},
        {"recorded", Before::Record, QMessageBox::NoButton, true},
        {"not asked", Before::DoNotAsk, QMessageBox::NoButton, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with asking on and the table empty, so the previous case's setting and
        // frames do not carry over.
        window.actionAskBeforeDiscarding->setChecked(true);
        window.clearFrames();
        discardQuestions.clear();

        switch (c.before) {
        case Before::Nothing: break;
        case Before::Save: break;
        case Before::Record:
            // The recording starts before the exchange, so all four frames go into the file and
            // none are unsaved.
            ASSERT_TRUE(window.startRecording(QString::fromStdString(files.file("recording.jsonl"))));
            EXPECT_TRUE(window.sourceLabel->text().contains("Recording to recording.jsonl"));
            break;
        case Before::DoNotAsk: window.actionAskBeforeDiscarding->setChecked(false); break;
        }
        exchange({}, 2);
        ASSERT_TRUE(waitForFrames(4));
        // The save comes after the frames arrive, so it covers all four.
        if (c.before == Before::Save) ASSERT_TRUE(window.saveCapture(QString::fromStdString(files.file("saved.jsonl"))));

        // The answer handler is set only when a question is expected; in the other cases
        // discardQuestions must stay empty.
        if (c.answer != QMessageBox::NoButton) answerDiscard(c.answer);
        window.actionClear->trigger();
        // No keeps the four frames; every other case clears them.
        EXPECT_EQ(window.frameModel->size(), c.cleared ? 0u : 4u);
        if (c.answer == QMessageBox::NoButton) {
            EXPECT_TRUE(discardQuestions.isEmpty()) << discardQuestions.join('\n').toStdString();
        } else {
            EXPECT_EQ(discardQuestions, QStringList{"4 frames were never saved. Discard them?"});
        }
        if (c.before == Before::Record) {
            // Stopping removes the recording from the source label; the file holds the four
            // records written while it ran.
            window.actionStopRecording->trigger();
            EXPECT_FALSE(window.sourceLabel->text().contains("Recording"));
            std::string error;
            const auto recorded = readCaptureFile(QString::fromStdString(files.file("recording.jsonl")), error);
            ASSERT_TRUE(recorded.has_value()) << error;
            EXPECT_EQ(recorded->records.size(), 4u);
        }
    }
    // The setting is kept for the next window.
    EXPECT_FALSE(MonitorWindow().actionAskBeforeDiscarding->isChecked());
    // Turned back on for the checks on closing.
    window.actionAskBeforeDiscarding->setChecked(true);

    // Closing the window asks too; kept, the window stays open.
    window.show();
    exchange({}, 1);
    ASSERT_TRUE(waitForFrames(2));
    discardQuestions.clear();
    answerDiscard(QMessageBox::No);
    // close() returns false when No keeps the frames, and the window stays visible.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(discardQuestions, QStringList{"2 frames were never saved. Discard them?"});
    answerDiscard(QMessageBox::Yes);
    // Yes to the question lets Quit hide the window.
    window.actionQuit->trigger();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MonitorWindowTest, ASniffedLineShowsBothDirections) {
    // A pseudo-terminal pair: the test writes on the leader side, and the window sniffs the
    // follower device whose path ptsname gives.
    const int leader = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(leader, 0);
    ASSERT_EQ(::grantpt(leader), 0);
    ASSERT_EQ(::unlockpt(leader), 0);
    const QString follower = QString::fromLocal8Bit(::ptsname(leader));
    // Sniffs the follower at 19200 baud, with the other settings left empty.
    ASSERT_TRUE(window.startSniffing({follower, 19200, {}, {}}));
    EXPECT_TRUE(window.sourceLabel->text().contains("Sniffing " + follower));

    // A Tavix command to address 12 in binary with 34 zero values, then its answer with status 0
    // and 16 values of 3 in ASCII. Both go out in one write, and the sniffer still splits them
    // into two frames.
    velmarnrd::Frame frame;
    frame.kind = velmarnrd::Kind::TavixCommand;
    frame.sequence = 7;
    frame.address = 12;
    frame.commandOrStatus = 2;
    frame.values.assign(34, 0);
    std::vector<uint8_t> bytes = velmarnrd::encodeFrame(frame, velmarnrd::Format::Binary);
    frame.kind = velmarnrd::Kind::TavixAnswer;
    frame.commandOrStatus = 0;
    frame.values.assign(16, 3);
    const std::vector<uint8_t> answerBytes = velmarnrd::encodeFrame(frame, velmarnrd::Format::Ascii);
    bytes.insert(bytes.end(), answerBytes.begin(), answerBytes.end());
    ASSERT_EQ(::write(leader, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(waitForFrames(2));

    EXPECT_EQ(cell(0, Column::Direction), "tx");
    EXPECT_EQ(cell(1, Column::Direction), "rx");
    for (int row = 0; row < 2; ++row) {
        // A sniffed frame has no sending program, so the program cell shows an en dash; its port
        // is the sniffed device.
        EXPECT_EQ(cell(row, Column::Program), "\u2013");
        EXPECT_EQ(cell(row, Column::Port), follower);
        EXPECT_EQ(cell(row, Column::Address), "12");
        EXPECT_EQ(cell(row, Column::Verification), "OK");
    }
    EXPECT_FALSE(cell(1, Column::RoundTrip).isEmpty());
    ASSERT_EQ(window.programFilter->count(), 2);
    // The sniff is offered as a program named after its device.
    EXPECT_EQ(window.programFilter->itemText(1), "sniff " + follower);
    window.programFilter->setCurrentIndex(1);
    EXPECT_EQ(window.frameTable->model()->rowCount(), 2);
    window.kindFilter->setCurrentIndex(window.kindFilter->findText("t (Tavix answer)"));
    EXPECT_EQ(window.frameTable->model()->rowCount(), 1);
    EXPECT_EQ(cell(0, Column::Direction), "rx");
    window.kindFilter->setCurrentIndex(0);

    // The line going away ends the sniff.
    ::close(leader);
    // Closing the leader hangs up the follower, which ends the sniff and leaves a message in the
    // status bar.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.sniffSource->isOpen(); }, kWaitMs));
    EXPECT_FALSE(window.sourceLabel->text().contains("Sniffing"));
    EXPECT_EQ(window.statusBar()->currentMessage(), "Sniffing stopped: the line hung up");
}

// The same exchanges, live and through a tap of their line: a row for each source, each with
// its own round trips.
TEST_F(MonitorWindowTest, ALineSeenLiveAndSniffedIsCountedPerSource) {
    TempFolder files;
    const QString tap = QString::fromStdString(files.file("tap"));
    // Its answers come 100 ms after the commands, as on a slow line.
    BrainProcess brain({"--tap", tap.toStdString(), "--delay", "100"});
    ASSERT_TRUE(window.startSniffing({tap, 19200, {}, {}}));
    send(brain, 3, 5);
    // 12 frames: 3 commands and 3 answers, seen live and again on the tap.
    ASSERT_TRUE(waitForFrames(12));
    window.stopSniffing();
    const QString port = QString::fromStdString(brain.path());
    // Rows are found by source, live and the sniff named after the tap; their ports differ, the
    // brain's terminal for one and the tap for the other.
    const QStringList live = statisticsRow("5", "live");
    const QStringList sniffed = statisticsRow("5", "sniff " + tap);
    ASSERT_FALSE(live.isEmpty());
    ASSERT_FALSE(sniffed.isEmpty());
    EXPECT_EQ(live[AddressStatisticsModel::Port], port);
    EXPECT_EQ(sniffed[AddressStatisticsModel::Port], tap);
    for (const QStringList& row : {live, sniffed}) {
        SCOPED_TRACE(row.join(' ').toStdString());
        EXPECT_EQ(row[AddressStatisticsModel::Requests], "3");
        EXPECT_EQ(row[AddressStatisticsModel::Answers], "3");
    }
    // Each source's round trips are its own; the tap is read as its bytes come, also while
    // the window's thread is busy sending, so a command and its answer do not share a time.
    EXPECT_GT(live[AddressStatisticsModel::RttMin].toLongLong(), 0);
    EXPECT_GT(sniffed[AddressStatisticsModel::RttMin].toLongLong(), 0);
    // One row for each source, both for address 5.
    EXPECT_EQ(window.statisticsModel->rowCount(), 2);
    // The program filter keeps one source's row.
    window.programFilter->setCurrentIndex(window.programFilter->findText("sniff " + tap));
    // The program filter narrows the statistics to the one source's row.
    ASSERT_EQ(window.statisticsModel->rowCount(), 1);
    EXPECT_EQ(statisticsRow("5").value(AddressStatisticsModel::Source), "sniff " + tap);
}

TEST_F(MonitorWindowTest, SniffADeviceAsksAndSaysWhyItCannot) {
    // The handler runs while the dialog is modal: it enters a device that does not exist, checks
    // the gap field and accepts.
    velmar::test::whenModalOpens([](QWidget* modal) {
        auto* dialog = qobject_cast<SniffDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "SniffDialog");
        dialog->deviceCombo->setEditText("/dev/velmar-no-such-device");
        // The gap's default, 3.5 characters' time, follows the baud rate.
        QLineEdit* gap = dialog->gapEdit;
        EXPECT_EQ(dialog->findChild<QLineEdit*>("gapEdit"), gap);
        EXPECT_EQ(gap->text(), "");
        // 3.5 characters of 10 bits at 19200 baud take 35/19200 s, about 1.823 ms; at 9600 baud it
        // is twice that, 3.646 ms.
        EXPECT_EQ(gap->placeholderText(), "1.823");
        dialog->baudCombo->setCurrentIndex(dialog->baudCombo->findText("9600"));
        EXPECT_EQ(gap->placeholderText(), "3.646");
        // A gap of 0 cannot be asked for.
        QTest::keyClicks(gap, "0");
        EXPECT_FALSE(dialog->buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
        QTest::keyClicks(gap, ".5");
        EXPECT_TRUE(dialog->buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
        EXPECT_EQ(dialog->settings().gapMs, 0.5);
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    window.actionSniff->trigger();
    ASSERT_EQ(messages.shown.size(), 1u);
    // The open fails, and its reason is shown in a single message.
    EXPECT_EQ(messages.shown[0].text, "Cannot sniff /dev/velmar-no-such-device: no such device");
    EXPECT_FALSE(window.sniffSource->isOpen());
    // Asked again, the dialog starts from what was asked last, the gap too.
    velmar::test::whenModalOpens([](QWidget* modal) {
        auto* dialog = qobject_cast<SniffDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->baudCombo->currentText(), "9600");
        // The remembered gap comes back with three decimals; an empty field means no gap is given.
        EXPECT_EQ(dialog->gapEdit->text(), "0.500");
        dialog->gapEdit->clear();
        // Clearing the gap leaves gapMs without a value; the dialog is then cancelled.
        EXPECT_FALSE(dialog->settings().gapMs.has_value());
        dialog->buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    window.actionSniff->trigger();
}

TEST_F(MonitorWindowTest, OneTimeInTheTableTheDetailsAndCsv) {
    // TZ in POSIX form: IST-5:30 is five and a half hours east of UTC, and tzset makes the C
    // library read it.
    ScopedEnv tz("TZ", std::string("IST-5:30"));
    ::tzset();
    TempFolder files;
    // A command at kStartUs and its answer 1000 µs later, appended so both are held at once.
    window.session->append({test::command(5, test::kStartUs), test::answer(5, 0, 1000, test::kStartUs + 1000)});
    window.frameTable->selectRow(0);
    const auto detail = [&](const QString& name) {
        const auto items = window.detailsPane->fieldsView->findItems(name, Qt::MatchExactly);
        return items.isEmpty() ? QString() : items[0]->text(1);
    };
    const auto csvTime = [&] {
        const std::string path = files.file("frames.csv");
        EXPECT_TRUE(window.saveCsv(QString::fromStdString(path)));
        return fileBytes(path).split('\n').value(1).split(',').value(1);
    };
    // The same instant as the UTC string below: 05:46:40Z plus 5:30 is 11:16:40.
    const QString local = "2025-12-06T11:16:40.000000+05:30";
    EXPECT_EQ(cell(0, Column::Time), local);
    EXPECT_EQ(detail("Time (local)"), local);
    EXPECT_EQ(csvTime(), local);

    window.actionTimeUtc->trigger();
    const QString utc = "2025-12-06T05:46:40.000000Z";
    EXPECT_EQ(cell(0, Column::Time), utc);
    EXPECT_EQ(detail("Time (UTC)"), utc);
    EXPECT_EQ(csvTime(), utc);

    // Measured from the first frame, row 1 is 1000 µs later, +0.001000 s.
    window.actionTimeSinceFirst->trigger();
    EXPECT_EQ(cell(1, Column::Time), "+0.001000");
    window.frameTable->selectRow(1);
    window.actionMarkFrame->trigger();
    // With frame 2 marked, frame 1 lies 1000 µs before the mark.
    window.actionTimeSinceMark->trigger();
    EXPECT_EQ(cell(0, Column::Time), "-0.001000");
    window.frameTable->selectRow(0);
    EXPECT_EQ(detail("Since the marked frame"), "-0.001000 s");
    EXPECT_EQ(detail("Since the first frame"), "+0.000000 s");
    EXPECT_EQ(csvTime(), utc) << "CSV keeps the date and time";
    EXPECT_EQ(detail("Frame"), "1");
    window.frameTable->selectRow(1);
    EXPECT_EQ(detail("Frame"), "2 (marked)");
    ::tzset();
}

TEST_F(MonitorWindowTest, ABadFramesDetailsTellBothChecksAndAFieldMarksItsBytes) {
    // docs/protocol.md's answer with brain error -5 (CRC16 0x19D0), its check's low byte changed.
    traffic::Record bad = test::badAnswer(5);
    // A 13-byte binary answer whose last two bytes carry the check low byte first: D1 19 is
    // 0x19D1, one more than the 0x19D0 computed.
    bad.bytes = {0x01, 0x6E, 0x43, 0x2A, 0x05, 0x00, 0x00, 0x00, 0xFB, 0xFF, 0x00, 0xD1, 0x19};
    // The same answer in the Tavix format, checked.
    traffic::Record text = test::answer(5, -5);
    text.format = velmarnrd::Format::Tavix;
    // The text form carries its check after the star, A106, and ends in CR LF.
    const std::string tavix = "#n,C,42,5,-5,0*A106\r\n";
    text.bytes.assign(tavix.begin(), tavix.end());
    window.session->append({bad, text});
    const auto field = [&](const QString& name) {
        const auto items = window.detailsPane->fieldsView->findItems(name, Qt::MatchExactly);
        return items.isEmpty() ? nullptr : items[0];
    };
    // The texts of the byte view's extra selections, which mark the chosen field's bytes in both
    // the hex column and the character column.
    const auto marked = [&] {
        QStringList texts;
        for (const auto& selection : window.detailsPane->bytesView->extraSelections())
            texts << selection.cursor.selectedText();
        return texts;
    };

    window.frameTable->selectRow(0);
    ASSERT_NE(field("Check carried"), nullptr);
    EXPECT_EQ(field("Check carried")->text(1), "CRC16 0x19D1");
    ASSERT_NE(field("Check computed"), nullptr);
    EXPECT_EQ(field("Check computed")->text(1), "CRC16 0x19D0");
    EXPECT_EQ(field("Text"), nullptr) << "a binary frame";
    window.detailsPane->fieldsView->setCurrentItem(field("Address"));
    // The address is four bytes, 05 00 00 00, each marked as hex and as its character, shown as a
    // dot.
    EXPECT_EQ(marked(), (QStringList{"05", ".", "00", ".", "00", ".", "00", "."}));
    window.detailsPane->fieldsView->setCurrentItem(field("Check carried"));
    EXPECT_EQ(marked(), (QStringList{"D1", ".", "19", "."}));

    window.frameTable->selectRow(1);
    ASSERT_NE(field("Check"), nullptr);
    EXPECT_EQ(field("Check")->text(1), "CRC16 0xA106");
    ASSERT_NE(field("Text"), nullptr);
    // The text field shows CR and LF escaped.
    EXPECT_EQ(field("Text")->text(1), "#n,C,42,5,-5,0*A106\\r\\n");
    window.detailsPane->fieldsView->setCurrentItem(field("Status"));
    // In the text form the status -5 is the characters '-' and '5', bytes 2D and 35.
    EXPECT_EQ(marked(), (QStringList{"2D", "-", "35", "5"}));
}

// A value of an answer, activated in the details, opens its point's plot; a command's
// values are no points of the brain's.
TEST_F(MonitorWindowTest, AnAnswersValueInTheDetailsOpensItsPointsPlot) {
    // An answer with 16 values of 7 and a command with 34 values of 1, both to address 5.
    traffic::Record answered = test::answer(5, 0, 1000, test::kStartUs + 1000);
    answered.values.assign(16, 7);
    traffic::Record sent = test::command(5, test::kStartUs);
    sent.values.assign(34, 1);
    window.session->append({sent, answered});
    const auto valueItem = [&](int point) -> QTreeWidgetItem* {
        const auto values = window.detailsPane->fieldsView->findItems("Values", Qt::MatchExactly);
        return values.isEmpty() || values[0]->childCount() <= point ? nullptr : values[0]->child(point);
    };
    window.frameTable->selectRow(1);
    ASSERT_NE(valueItem(3), nullptr);
    // Activating the answer's fourth value, point 3, opens the plot dock on point 3 of address 5.
    emit window.detailsPane->fieldsView->itemActivated(valueItem(3), 1);
    EXPECT_FALSE(window.plotDock->isHidden());
    EXPECT_EQ(window.plotDock->pointNumber->value(), 3);
    EXPECT_EQ(window.plotDock->pointAddress->value(), 5);

    window.plotDock->hide();
    window.frameTable->selectRow(0);
    ASSERT_NE(valueItem(3), nullptr);
    // The same activation on the command's values leaves the dock hidden.
    emit window.detailsPane->fieldsView->itemActivated(valueItem(3), 1);
    EXPECT_TRUE(window.plotDock->isHidden());
}

TEST_F(MonitorWindowTest, TheKeyboardReachesTheActions) {
    const struct {
        QAction* action;
        QKeySequence key;
    } cases[] = {
        {window.actionOpenCapture, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {window.actionSaveCapture, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {window.actionQuit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {window.actionClear, QKeySequence(Qt::CTRL | Qt::Key_L)},
        {window.actionMarkFrame, QKeySequence(Qt::CTRL | Qt::Key_M)},
        {window.actionFind, QKeySequence(Qt::CTRL | Qt::Key_F)},
        {window.actionGoToFrame, QKeySequence(Qt::CTRL | Qt::Key_G)},
    };
    // Each action must carry its key among its shortcuts.
    for (const auto& c : cases)
        EXPECT_TRUE(c.action->shortcuts().contains(c.key)) << c.action->objectName().toStdString();
    // Space pauses while the table, which would select rows with it, has the focus; a check box
    // keeps it.
    window.session->append({test::command(5), test::answer(5)});
    window.show();
    // Key clicks need the window to be active so that focus holds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.frameTable->setFocus();
    window.frameTable->selectRow(0);
    // With the table focused, Space toggles pause, once on and once off, instead of selecting.
    QTest::keyClick(window.frameTable, Qt::Key_Space);
    EXPECT_TRUE(window.session->paused());
    QTest::keyClick(window.frameTable, Qt::Key_Space);
    EXPECT_FALSE(window.session->paused());
    window.errorsOnlyCheck->setFocus();
    // With the check box focused, Space checks it and the pause stays off.
    QTest::keyClick(window.errorsOnlyCheck, Qt::Key_Space);
    EXPECT_TRUE(window.errorsOnlyCheck->isChecked());
    EXPECT_FALSE(window.session->paused());
}

class MonitorWindowFindTest : public MonitorWindowTest {
protected:
    void SetUp() override {
        // Four frames are added after the base setup: numbers 1 to 4, 10 µs apart.
        MonitorWindowTest::SetUp();
        // 1 and 2: a command to address 5 and its brain error; 3 and 4: address 6, answered.
        window.session->append({test::command(5, test::kStartUs), test::answer(5, -6, 1000, test::kStartUs + 10),
                                test::command(6, test::kStartUs + 20), test::answer(6, 0, 1000, test::kStartUs + 30)});
    }

    // The number of the frame the table's current row shows.
    uint64_t current() const {
        // Reads the frame number through kNumberRole of the current index, so it works under any
        // proxy.
        return window.frameTable->currentIndex().data(FrameTableModel::kNumberRole).toULongLong();
    }
};

TEST_F(MonitorWindowFindTest, FindsTextAndBytesGoingRound) {
    // Text search ignores case: STATUS -6 finds frame 2, which is shown as status -6.
    FindQuery text{FindQuery::In::Text, "STATUS -6", {}};
    ASSERT_TRUE(window.findFrame(text));
    EXPECT_EQ(current(), 2u);
    FindQuery bytes{FindQuery::In::Bytes, "", {0x01, 0x54, 0x06}};  // a Tavix command to address 6
    ASSERT_TRUE(window.findFrame(bytes));
    EXPECT_EQ(current(), 3u);
    // Starting at frame 3 and searching backward for the byte 01 lands on frame 2, the row before.
    FindQuery start{FindQuery::In::Bytes, "", {0x01}};
    ASSERT_TRUE(window.findFrame(start, true));
    EXPECT_EQ(current(), 2u) << "backward from frame 3";
    // Row 3 is frame 4, the last, so searching forward wraps round to frame 1.
    window.frameTable->selectRow(3);
    ASSERT_TRUE(window.findFrame(start));
    EXPECT_EQ(current(), 1u) << "past the end, round to the first";
    // No frame has status -5, so the search fails.
    EXPECT_FALSE(window.findFrame({FindQuery::In::Text, "status -5", {}}));

    // The bar: bytes that cannot be read are refused in the bar.
    window.findBar->findInCombo->setCurrentIndex(1);
    window.findBar->findEdit->setText("01 7");
    window.findBar->findNextButton->click();
    EXPECT_TRUE(window.findBar->findResultLabel->text().contains("pairs of hexadecimal digits"));
    window.findBar->findEdit->setText("74 06");
    window.findBar->findNextButton->click();
    EXPECT_EQ(current(), 4u);
    EXPECT_TRUE(window.findBar->findResultLabel->text().isEmpty());
}

TEST_F(MonitorWindowFindTest, GoesToAFrameAndBetweenACommandAndItsAnswer) {
    ASSERT_TRUE(window.goToFrame(3));
    EXPECT_EQ(current(), 3u);
    // Frame 9 is not held and frame 1 is hidden by the address filter; the status bar tells each
    // failure.
    EXPECT_FALSE(window.goToFrame(9));
    EXPECT_TRUE(window.statusBar()->currentMessage().contains("not held"));
    window.addressFilter->setText("6");
    EXPECT_FALSE(window.goToFrame(1));
    EXPECT_TRUE(window.statusBar()->currentMessage().contains("hidden by the filters"));
    window.addressFilter->clear();

    window.goToFrame(1);
    // From the command, the answer action goes to frame 2 and the command action back to 1.
    window.actionGoToAnswer->trigger();
    EXPECT_EQ(current(), 2u);
    window.actionGoToCommand->trigger();
    EXPECT_EQ(current(), 1u);

    // The go-to dialog is an input dialog named GoToFrameDialog; entering 4 moves to frame 4.
    velmar::test::whenModalOpens([](QWidget* modal) {
        EXPECT_EQ(modal->objectName(), "GoToFrameDialog");
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setIntValue(4);
        dialog->accept();
    });
    window.actionGoToFrame->trigger();
    EXPECT_EQ(current(), 4u);
}

TEST_F(MonitorWindowFindTest, FramesAreFoundThroughAnyProxyOfTheTable) {
    // A table sorted by another proxy, the highest address first: 3, 4, 1, 2.
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(window.frameTable->model());
    sorted.sort(static_cast<int>(Column::Address), Qt::DescendingOrder);
    // The view gets a proxy stacked on its own, and the window still finds frames by number
    // through it.
    window.frameTable->setModel(&sorted);
    ASSERT_TRUE(window.goToFrame(1));
    // Frame 1 is the third row of 3, 4, 1, 2.
    EXPECT_EQ(window.frameTable->currentIndex().row(), 2);
    EXPECT_EQ(current(), 1u);
    ASSERT_TRUE(window.goToAnswer());
    EXPECT_EQ(current(), 2u);
    // From frame 2, the last row, the search wraps to the first row, frame 3, which is a command
    // 2.
    ASSERT_TRUE(window.findFrame({FindQuery::In::Text, "command 2", {}}));
    EXPECT_EQ(current(), 3u) << "the next row after frame 2 is the first again";
    // The window's own proxy is put back before the local one goes out of scope.
    window.frameTable->setModel(window.frameFilterProxy);
}

TEST_F(MonitorWindowFindTest, CtrlFOpensTheFindBar) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_FALSE(window.findBar->isVisible());
    // Ctrl+F on the table shows the bar with focus in its field, and Escape there hides it.
    QTest::keyClick(window.frameTable, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window.findBar->isVisible());
    EXPECT_TRUE(window.findBar->findEdit->hasFocus());
    QTest::keyClick(window.findBar->findEdit, Qt::Key_Escape);
    EXPECT_FALSE(window.findBar->isVisible());
}

TEST_F(MonitorWindowTest, TheStatisticsShowEightRowsAtTheDefaultSize) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The default section size is the height of one row; the statistics viewport must fit eight
    // such rows and the frame table more.
    const int rowHeight = window.statisticsTable->verticalHeader()->defaultSectionSize();
    EXPECT_GE(window.statisticsTable->viewport()->height(), 8 * rowHeight)
        << window.statisticsTable->viewport()->height() << " for rows of " << rowHeight;
    EXPECT_GT(window.frameTable->viewport()->height(), 8 * rowHeight) << "the frames still have the most room";
}

TEST_F(MonitorWindowTest, EveryControlHasItsName) {
    const QStringList names{"MonitorWindow",  "frameTable",     "detailsPane",    "fieldsView",
                            "bytesView",      "statisticsDock", "statisticsTable", "filterBar",
                            "programFilter",  "portFilter",     "addressFilter",  "errorsOnlyCheck",
                            "statusFilter",   "kindFilter",     "checkFilter",
                            "sourceLabel",    "framesLabel",    "droppedLabel",   "senderDroppedLabel",
                            "rejectedLabel",  "pausedLabel",    "actionOpenCapture", "actionSaveCapture",
                            "actionSaveCsv",  "actionSniff",    "actionPause",    "actionClear",
                            "actionStatistics", "actionRecord", "actionStopRecording",
                            "actionAskBeforeDiscarding", "timeMenu", "actionTimeUtc", "actionTimeLocal",
                            "actionTimeClock", "actionTimeSinceFirst", "actionTimeSinceMark", "actionMarkFrame",
                            "legendLabel", "actionPauseKey", "goMenu", "actionFind", "actionFindNext", "actionFindPrevious",
                            "actionGoToFrame", "actionGoToAnswer", "actionGoToCommand", "findBar", "findInCombo",
                            "findEdit", "findNextButton", "findPreviousButton", "findCloseButton", "findResultLabel"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Each name is either the window's own or a child's, found anywhere below the window.
        EXPECT_TRUE(window.objectName() == name || window.findChild<QObject*>(name) != nullptr);
    }
}

// The table at its real size: the newest 100,000 frames, the oldest dropped first, and the
// status bar counts what it let go.
TEST_F(MonitorWindowTest, TheTableKeepsTheNewest100000Frames) {
    constexpr std::size_t kKept = 100'000;
    constexpr std::size_t kMore = 7;
    std::vector<traffic::Record> batch;
    // 100,007 commands 1 µs apart, handed over each time the batch reaches kLargestBatch and once
    // more for the rest; the last, partial batch waits for the flush below.
    for (std::size_t i = 0; i < kKept + kMore; ++i) {
        batch.push_back(test::command(5, test::kStartUs + static_cast<int64_t>(i)));
        if (batch.size() == MonitorSession::kLargestBatch || i + 1 == kKept + kMore) window.session->receive(batch);
    }
    window.session->flush();
    ASSERT_EQ(window.frameModel->size(), kKept);
    // The ring kept the newest 100,000: the first one held is the eighth sent, with time kStartUs
    // + 7 and number 8.
    EXPECT_EQ(window.frameModel->frame(0).record.timeUs, test::kStartUs + static_cast<int64_t>(kMore))
        << "not the oldest that were dropped";
    EXPECT_EQ(window.frameModel->frame(0).number, kMore + 1);
    EXPECT_EQ(window.frameModel->frames().back().record.timeUs,
              test::kStartUs + static_cast<int64_t>(kKept + kMore - 1));
    EXPECT_EQ(window.frameTable->model()->rowCount(), static_cast<int>(kKept));
    // %L1 formats with the locale's digit grouping, as the labels do.
    EXPECT_EQ(window.droppedLabel->text(), QString("Dropped: %L1").arg(kMore));
    EXPECT_EQ(window.framesLabel->text(), QString("Frames: %L1 shown of %L1").arg(kKept));
}

// The status bar counts what senders could not hand over, as they tell it (in the `dropped` of
// the next record they send, and in the count file when they end), and the datagrams refused.
TEST_F(MonitorWindowTest, TheStatusBarCountsRecordsLostBySendersAndDatagramsRefused) {
    // The window's socket is the only .sock file under velmar/traffic in the runtime folder.
    std::string socket;
    for (const auto& entry : std::filesystem::directory_iterator(runtime.file("velmar/traffic")))
        if (entry.path().extension() == ".sock") socket = entry.path().string();
    ASSERT_NE(socket, "");
    traffic::TrafficPublisher sender;
    ASSERT_TRUE(sender.listening());
    // A datagram longer than a socket's send buffer is one the sender never gets through: it
    // misses its records and tells so in the next one that goes.
    std::size_t sendBuffer = 8 * 1024 * 1024;
    std::ifstream("/proc/sys/net/core/wmem_default") >> sendBuffer;
    traffic::Record large = test::command(5);
    large.bytes.resize(60'000);
    // Enough records that the datagram is over twice the buffer: with 8 MiB, 2 × 8,388,608 /
    // 60,000 + 1 = 280 records of 60,000 bytes.
    const std::size_t lostRecords = 2 * sendBuffer / large.bytes.size() + 1;
    std::string undeliverable(traffic::kWireMark);
    for (std::size_t i = 0; i < lostRecords; ++i) traffic::appendWireRecord(undeliverable, large);
    // This publish cannot go through; the next record sent, to address 6, reports the lost count
    // in its dropped field.
    sender.publish(undeliverable);
    std::string one(traffic::kWireMark);
    traffic::appendWireRecord(one, test::command(6));
    sender.publish(one);
    // When it ends, what it misses after is told in the monitor's count file.
    sender.finish(0);
    sender.publish(undeliverable);
    sender.flush();
    // Refused: a datagram of records a byte longer than 64 KiB, and one of no records.
    traffic::Record padded = test::command(7);
    std::string overLong(traffic::kWireMark);
    traffic::appendWireRecord(overLong, padded);
    // The first append measures a record's overhead. The bytes are then grown so the re-encoded
    // datagram is exactly one byte over kMaxDatagramBytes, which the assert checks.
    padded.bytes.resize(padded.bytes.size() + traffic::kMaxDatagramBytes + 1 - overLong.size());
    overLong.assign(traffic::kWireMark);
    traffic::appendWireRecord(overLong, padded);
    ASSERT_EQ(overLong.size(), traffic::kMaxDatagramBytes + 1);
    ASSERT_EQ(velmar::test::sendDatagram(socket, overLong), 0);
    // A datagram that carries no records is refused too, which makes two rejected in all.
    ASSERT_EQ(velmar::test::sendDatagram(socket, "no records"), 0);

    const QString lost = QString("Lost by senders: %L1").arg(2 * lostRecords);
    const QString refused = QString("Rejected: %L1").arg(2);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window.senderDroppedLabel->text() == lost && window.rejectedLabel->text() == refused; }, kWaitMs))
        << window.senderDroppedLabel->text().toStdString() << ", " << window.rejectedLabel->text().toStdString();
    // Only the command to 6 reached the table, and the ring dropped nothing.
    ASSERT_EQ(window.frameModel->size(), 1u);
    EXPECT_EQ(window.frameModel->frame(0).record.address, 6);
    EXPECT_EQ(window.droppedLabel->text(), "Dropped: 0");
}

}  // namespace
}  // namespace velmar::monitor
