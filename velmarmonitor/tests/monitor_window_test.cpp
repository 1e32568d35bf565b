// The traffic window end to end: real exchanges through the driver with the simulated brain
// reach the table, the statistics and the status bar; captures and CSV; pause; a sniffed line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <array>
#include <string>
#include <vector>

#include "address_statistics_model.h"
#include "brain_process.h"
#include <velmar/proto/frame.h>
#include "frame_details_pane.h"
#include "frame_filter.h"
#include "frame_table_model.h"
#include "frame_text.h"
#include "monitor_window.h"
#include "recording_messages.h"
#include "sniff_dialog.h"
#include "sniff_source.h"
#include "temp_folder.h"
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

class MonitorWindowTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(window.startListening()) << window.sourceLabel->text().toStdString(); }

    // `count` Tavix commands 2 to address `address` of a brain started with `options`.
    static void exchange(const std::vector<std::string>& options, int count, int32_t address = 5,
                         int32_t retries = 0, float timeOut = 5.0f) {
        BrainProcess brain(options);
        send(brain, count, address, retries, timeOut);
    }

    static void send(const BrainProcess& brain, int count, int32_t address, int32_t retries = 0,
                     float timeOut = 5.0f) {
        int32_t port = 0;
        ASSERT_EQ(velmarNrdPortOpenDevice(&port, brain.path().c_str(), 19200, timeOut, retries,
                                          VELMARNRD_FORMAT_BINARY, VELMARNRD_VERIFICATION_CRC16),
                  0);
        for (int i = 0; i < count; ++i) {
            std::array<int32_t, 16> positions{}, info{};
            std::array<int32_t, 2> modifiers{};
            SendTavix(port, address, 2, positions.data(), modifiers.data(), info.data());
        }
        velmarNrdPortClose(port);
    }

    // Waits until the table holds `count` frames.
    bool waitForFrames(std::size_t count) {
        return QTest::qWaitFor([&] { return window.frameModel->size() >= count; }, kWaitMs);
    }

    // The text of a cell of the table as shown (after the filters).
    QString cell(int row, Column column) const {
        const QAbstractItemModel* shown = window.frameTable->model();
        return shown->data(shown->index(row, static_cast<int>(column))).toString();
    }

    // The statistics row of an address (of a source), column by column.
    QStringList statisticsRow(const QString& address, const QString& source = QString()) const {
        const AddressStatisticsModel& model = *window.statisticsModel;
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

    static QByteArray fileBytes(const std::string& path) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TempFolder runtime;
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.path().string()};
    RecordingMessages messages;
    MonitorWindow window;
};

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
        window.clearFrames();
        exchange(c.brain, 2);
        ASSERT_TRUE(waitForFrames(4));
        ASSERT_EQ(window.frameTable->model()->rowCount(), 4);
        for (int row = 0; row < 4; ++row) {
            SCOPED_TRACE(row);
            const bool command = row % 2 == 0;
            EXPECT_EQ(cell(row, Column::Direction), command ? "tx" : "rx");
            EXPECT_EQ(cell(row, Column::Program), "velmarmonitor_tests");
            EXPECT_EQ(cell(row, Column::Pid), QString::number(::getpid()));
            EXPECT_EQ(cell(row, Column::Address), "5");
            EXPECT_EQ(cell(row, Column::Attempt), "1");
            EXPECT_TRUE(cell(row, Column::Bytes).startsWith("01 ")) << cell(row, Column::Bytes).toStdString();
            EXPECT_EQ(cell(row, Column::Verification), command ? "OK" : c.verification);
            EXPECT_EQ(cell(row, Column::CommandOrStatus), command ? "command 2" : c.status);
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
        EXPECT_EQ(stats[AddressStatisticsModel::Answers], c.verification == std::string("OK") ? "2" : "0");
        EXPECT_EQ(stats[AddressStatisticsModel::VerificationErrors], c.error && c.verification != std::string("OK") ? "2" : "0");
        EXPECT_EQ(stats[AddressStatisticsModel::BrainErrors], c.status == std::string("status -5") ? "2" : "0");
        // Errors only keeps the answers that failed; so do their check and their status.
        window.errorsOnlyCheck->setChecked(true);
        EXPECT_EQ(window.frameTable->model()->rowCount(), c.error ? 2 : 0);
        window.errorsOnlyCheck->setChecked(false);
        window.checkFilter->setCurrentIndex(window.checkFilter->findText(c.verification));
        EXPECT_EQ(window.frameTable->model()->rowCount(), c.verification == std::string("OK") ? 4 : 2);
        window.checkFilter->setCurrentIndex(0);
        window.statusFilter->setCurrentIndex(window.statusFilter->findText(c.status));
        EXPECT_EQ(window.frameTable->model()->rowCount(), 2);
        window.statusFilter->setCurrentIndex(0);
        EXPECT_TRUE(window.framesLabel->text().contains("4 shown of 4")) << window.framesLabel->text().toStdString();
    }
}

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

TEST_F(MonitorWindowTest, ATimeOutCountsForTheCommandsAddress) {
    exchange({"--brain-error", "-5"}, 1, 9);
    exchange({}, 1, 9);
    exchange({"--silent"}, 1, 9, 1, 0.2f);
    ASSERT_TRUE(waitForFrames(8));
    // The statuses seen are offered in their order.
    QStringList statuses;
    for (int i = 0; i < window.statusFilter->count(); ++i) statuses << window.statusFilter->itemText(i);
    EXPECT_EQ(statuses.join(", "), "All statuses, status -27, status -5, status 0");
    window.clearFrames();
    exchange({"--silent"}, 1, 9, 1, 0.2f);
    ASSERT_TRUE(waitForFrames(4));
    EXPECT_EQ(cell(1, Column::Address), "9");
    EXPECT_EQ(cell(1, Column::Verification), "\u2013");
    EXPECT_EQ(cell(1, Column::CommandOrStatus), "status -27");
    EXPECT_EQ(cell(3, Column::Attempt), "2");
    const QStringList stats = statisticsRow("9");
    ASSERT_FALSE(stats.isEmpty());
    EXPECT_EQ(stats[AddressStatisticsModel::Requests], "2");
    EXPECT_EQ(stats[AddressStatisticsModel::TimeOuts], "2");
    EXPECT_EQ(stats[AddressStatisticsModel::RttMin], "");
}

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
    window.portFilter->setCurrentIndex(1);
    EXPECT_EQ(window.frameTable->model()->rowCount(), 0) << "the first brain's port had address 5";
    window.addressFilter->clear();
    EXPECT_EQ(window.frameTable->model()->rowCount(), 2);
    window.programFilter->setCurrentIndex(1);
    window.portFilter->setCurrentIndex(0);
    EXPECT_EQ(window.frameTable->model()->rowCount(), 4);
    EXPECT_TRUE(window.framesLabel->text().contains("4 shown of 4"));
}

// The frames are in time order; a click on a column's title sorts the view by that column,
// a second click the other way.
TEST_F(MonitorWindowTest, ClickingATitleSortsTheView) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    exchange({}, 1, 6);
    exchange({}, 1, 5);
    ASSERT_TRUE(waitForFrames(4));
    QHeaderView* titles = window.frameTable->horizontalHeader();
    EXPECT_EQ(titles->sortIndicatorSection(), static_cast<int>(Column::Time));
    EXPECT_EQ(titles->sortIndicatorOrder(), Qt::AscendingOrder);
    for (std::size_t row = 1; row < window.frameModel->size(); ++row) {
        const Frame& frame = window.frameModel->frame(static_cast<int>(row));
        EXPECT_GE(frame.record.timeUs, window.frameModel->frame(static_cast<int>(row) - 1).record.timeUs);
        EXPECT_GE(frame.deltaUs, 0);
    }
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
    EXPECT_EQ(shown(Column::Address), "6 6 5 5");
    click(Column::Address);
    EXPECT_EQ(shown(Column::Address), "5 5 6 6");
    EXPECT_EQ(shown(Column::Direction), "tx rx tx rx") << "alike in address, in time order";
    click(Column::Address);
    EXPECT_EQ(shown(Column::Address), "6 6 5 5");
    click(Column::Time);
    EXPECT_EQ(shown(Column::Address), "6 6 5 5");
    EXPECT_EQ(shown(Column::Direction), "tx rx tx rx");
    // The details follow the frame selected in the sorted view.
    click(Column::Address);
    window.frameTable->selectRow(0);
    EXPECT_TRUE(window.detailsPane->fieldsView->findItems("Address", Qt::MatchExactly).value(0)->text(1) == "5");
}

TEST_F(MonitorWindowTest, PausedFramesAreCountedButNotShown) {
    exchange({}, 1);
    ASSERT_TRUE(waitForFrames(2));
    window.actionPause->trigger();
    exchange({}, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return statisticsRow("5").value(AddressStatisticsModel::Requests) == "3"; },
                                kWaitMs));
    EXPECT_EQ(window.frameModel->size(), 2u);
    EXPECT_TRUE(window.pausedLabel->isVisibleTo(&window));
    EXPECT_TRUE(window.pausedLabel->text().contains("4")) << window.pausedLabel->text().toStdString();
    window.actionPause->trigger();
    exchange({}, 1);
    ASSERT_TRUE(waitForFrames(4));
    EXPECT_EQ(window.frameModel->frame(3).number, 4u) << "the paused frames were not kept";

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
    // CSV holds the frames shown; a capture every frame, whatever the filters.
    window.addressFilter->setText("5");
    ASSERT_TRUE(window.saveCsv(QString::fromStdString(files.file("before.csv"))));
    ASSERT_TRUE(window.saveCapture(QString::fromStdString(files.file("capture.jsonl"))));
    const QByteArray before = fileBytes(files.file("before.csv"));
    EXPECT_EQ(before.count("\r\n"), 5) << "a header and the four frames of address 5";
    EXPECT_TRUE(before.startsWith("number,time,")) << before.toStdString();

    window.clearFrames();
    ASSERT_TRUE(window.openCapture(QString::fromStdString(files.file("capture.jsonl"))));
    EXPECT_EQ(window.frameModel->size(), 6u);
    EXPECT_EQ(window.frameTable->model()->rowCount(), 4);
    ASSERT_TRUE(window.saveCsv(QString::fromStdString(files.file("after.csv"))));
    EXPECT_EQ(fileBytes(files.file("after.csv")), before);
    // The statistics follow the filter, and name the capture as their source.
    EXPECT_EQ(statisticsRow("5").value(AddressStatisticsModel::Answers), "2");
    EXPECT_EQ(statisticsRow("5").value(AddressStatisticsModel::Source), "capture capture.jsonl");
    EXPECT_TRUE(statisticsRow("6").isEmpty());
    window.addressFilter->clear();
    EXPECT_EQ(statisticsRow("6").value(AddressStatisticsModel::VerificationErrors), "1");
    EXPECT_TRUE(window.sourceLabel->text().contains("capture.jsonl"));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MonitorWindowTest, ACaptureWithABadLineIsRefusedWhole) {
    TempFolder files;
    exchange({}, 1);
    ASSERT_TRUE(waitForFrames(2));
    ASSERT_TRUE(window.saveCapture(QString::fromStdString(files.file("good.jsonl"))));
    QByteArray text = fileBytes(files.file("good.jsonl"));
    text += "{\"time\":\"yesterday\"}\n";
    QFile bad(QString::fromStdString(files.file("bad.jsonl")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(text);
    bad.close();

    window.clearFrames();
    exchange({}, 3);
    ASSERT_TRUE(waitForFrames(6));
    EXPECT_FALSE(window.openCapture(bad.fileName()));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("line 3")) << messages.shown[0].text.toStdString();
    EXPECT_TRUE(messages.shown[0].text.contains("bad.jsonl"));
    // Nothing of the file was loaded, and what was shown stays.
    EXPECT_EQ(window.frameModel->size(), 6u);
    EXPECT_EQ(window.frameModel->frame(0).number, 1u);
    EXPECT_EQ(statisticsRow("5").value(AddressStatisticsModel::Requests), "3");
}

TEST_F(MonitorWindowTest, ASniffedLineShowsBothDirections) {
    const int leader = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(leader, 0);
    ASSERT_EQ(::grantpt(leader), 0);
    ASSERT_EQ(::unlockpt(leader), 0);
    const QString follower = QString::fromLocal8Bit(::ptsname(leader));
    ASSERT_TRUE(window.startSniffing({follower, 19200, {}}));
    EXPECT_TRUE(window.sourceLabel->text().contains("Sniffing " + follower));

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
        EXPECT_EQ(cell(row, Column::Program), "\u2013");
        EXPECT_EQ(cell(row, Column::Port), follower);
        EXPECT_EQ(cell(row, Column::Address), "12");
        EXPECT_EQ(cell(row, Column::Verification), "OK");
    }
    EXPECT_FALSE(cell(1, Column::RoundTrip).isEmpty());
    ASSERT_EQ(window.programFilter->count(), 2);
    EXPECT_EQ(window.programFilter->itemText(1), "sniff " + follower);
    window.programFilter->setCurrentIndex(1);
    EXPECT_EQ(window.frameTable->model()->rowCount(), 2);
    window.kindFilter->setCurrentIndex(window.kindFilter->findText("t (Tavix answer)"));
    EXPECT_EQ(window.frameTable->model()->rowCount(), 1);
    EXPECT_EQ(cell(0, Column::Direction), "rx");
    window.kindFilter->setCurrentIndex(0);

    // The line going away ends the sniff.
    ::close(leader);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.sniffSource->isOpen(); }, kWaitMs));
    EXPECT_FALSE(window.sourceLabel->text().contains("Sniffing"));
}

// The same exchanges, live and through a tap of their line: a row for each source, each with
// its own round trips.
TEST_F(MonitorWindowTest, ALineSeenLiveAndSniffedIsCountedPerSource) {
    TempFolder files;
    const QString tap = QString::fromStdString(files.file("tap"));
    BrainProcess brain({"--tap", tap.toStdString()});
    ASSERT_TRUE(window.startSniffing({tap, 19200, {}}));
    send(brain, 3, 5);
    ASSERT_TRUE(waitForFrames(12));
    window.stopSniffing();
    const QString port = QString::fromStdString(brain.path());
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
    // The driver's round trips are its own. (The sniffed ones are times between reads of the
    // tap, which this thread did not read while it sent.)
    EXPECT_GT(live[AddressStatisticsModel::RttMin].toLongLong(), 0);
    EXPECT_EQ(window.statisticsModel->rowCount(), 2);
    // The program filter keeps one source's row.
    window.programFilter->setCurrentIndex(window.programFilter->findText("sniff " + tap));
    ASSERT_EQ(window.statisticsModel->rowCount(), 1);
    EXPECT_EQ(statisticsRow("5").value(AddressStatisticsModel::Source), "sniff " + tap);
}

TEST_F(MonitorWindowTest, SniffADeviceAsksAndSaysWhyItCannot) {
    velmar::test::whenModalOpens([](QWidget* modal) {
        auto* dialog = qobject_cast<SniffDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "SniffDialog");
        dialog->deviceCombo->setEditText("/dev/velmar-no-such-device");
        dialog->baudCombo->setCurrentIndex(dialog->baudCombo->findText("9600"));
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    window.actionSniff->trigger();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Cannot sniff /dev/velmar-no-such-device: no such device");
    EXPECT_FALSE(window.sniffSource->isOpen());
}

TEST_F(MonitorWindowTest, TheStatisticsShowEightRowsAtTheDefaultSize) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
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
                            "actionStatistics"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(window.objectName() == name || window.findChild<QObject*>(name) != nullptr);
    }
}

}  // namespace
}  // namespace velmar::monitor
