// The program itself: a signal ends it as Quit does, its socket removed and its exit clean.
#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <string>

#include "temp_folder.h"

namespace velmar::monitor {
namespace {

using velmar::test::TempFolder;

// Long enough for a loaded machine.
constexpr int kWaitMs = 20000;

TEST(MonitorProgramTest, ASignalRemovesTheSocketAndEndsCleanly) {
    const struct {
        int signal;
        QStringList arguments;
    } cases[] = {
        {SIGINT, {}},
        {SIGTERM, {}},
        {SIGHUP, {}},
        // Ends as well while the message of a sniff that failed at the start waits.
        {SIGTERM, {QStringLiteral("--sniff"), QStringLiteral("/dev/velmar-no-such-device")}},
    };
    for (const auto& [signal, arguments] : cases) {
        SCOPED_TRACE(std::string(::strsignal(signal)) + " " + arguments.join(' ').toStdString());
        TempFolder runtime;
        const QDir traffic(QString::fromStdString((runtime.path() / "velmar" / "traffic").string()));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.path().string()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VELMAR_BIN_DIR "/velmarmonitor"), arguments);
        ASSERT_TRUE(program.waitForStarted(kWaitMs));
        const auto sockets = [&] { return traffic.entryList({QStringLiteral("*.sock")}, QDir::System | QDir::Files); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return sockets().size() == 1; }, kWaitMs)) << "the window listens";

        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
        ASSERT_TRUE(program.waitForFinished(kWaitMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(sockets().isEmpty()) << sockets().join(' ').toStdString();
    }
}

}  // namespace
}  // namespace velmar::monitor
