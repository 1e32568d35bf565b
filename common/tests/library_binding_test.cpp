// Binding the maker's libraries by name: found, missing, or missing an operation.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QProcess>

#include "driver_api.h"
#include "library_binding.h"

namespace {

// Each test gets its load-failure messages in `failures`. SetUp keeps the handler it replaces so
// TearDown can put it back. TearDown also points the shared velmarnrd binding back at
// VELMAR_BIN_DIR, so that search folders a test narrows do not carry over into later tests.
class LibraryBindingTest : public testing::Test {
protected:
    void SetUp() override {
        // setLoadFailureHandler returns the handler it replaces, and that is what TearDown
        // restores.
        previous_ = velmar::setLoadFailureHandler(
            [this](const QString& message) { failures.append(message); });
    }
    void TearDown() override {
        velmar::setLoadFailureHandler(previous_);
        velmar::velmarNrdLibrary().setSearchFolders({VELMAR_BIN_DIR});
    }

    QStringList failures;

private:
    velmar::LoadFailureHandler previous_;
};

TEST_F(LibraryBindingTest, MissingLibraryIsNamedWithWhereItWasLookedFor) {
    // The folder does not exist and the system path is passed as NotSearched, so the load is
    // expected to fail and its message to name that folder.
    velmar::velmarNrdLibrary().setSearchFolders({QStringLiteral("/nonexistent-folder")},
                                               velmar::LibraryBinding::SystemPath::NotSearched);
    int32_t handle = 7;
    // A failed load makes the wrapper return kOperationMissing without calling through. The handle
    // keeping its 7 shows that the output argument is left untouched.
    EXPECT_EQ(velmar::driver::PortOpenTQ3(&handle, 0x340, 19200, 1.0f, 1, 11, 4),
              velmar::driver::kOperationMissing);
    EXPECT_EQ(handle, 7);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains("The library velmarnrd cannot be loaded")) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains("/nonexistent-folder/libvelmarnrd.so"));
}

TEST_F(LibraryBindingTest, MissingOperationIsNamedAndOthersStillWork) {
    // The library here is expected to behave as partial_velmarnrd does: it loads, its close
    // returns the handle plus one (41 gives 42), and no failure is reported.
    velmar::velmarNrdLibrary().setSearchFolders({PARTIAL_VELMARNRD_DIR});
    EXPECT_EQ(velmar::driver::PortClose(41), 42);
    EXPECT_TRUE(failures.isEmpty());
    int32_t positions[2] = {};
    int32_t send[16] = {};
    int32_t receive[16] = {};
    // A missing operation gives kOperationMissing and one message naming both the operation and
    // the library.
    EXPECT_EQ(velmar::driver::SendNIO(1, 0, 0, positions, send, receive),
              velmar::driver::kOperationMissing);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains("has no operation SendNIO")) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains("velmarnrd"));
    // The operation found before is not looked up again.
    EXPECT_EQ(velmar::driver::PortClose(1), 2);
    // The failure count stays at 1, so finding PortClose again reports nothing new.
    EXPECT_EQ(failures.size(), 1);
}

// What a program does without (the ports' tooltips) costs nothing when the driver is
// missing or older: nobody is told, and the first call it needs still reports the loss.
TEST_F(LibraryBindingTest, OptionalOperationsAreLookedUpQuietly) {
    velmar::velmarNrdLibrary().setSearchFolders({QStringLiteral("/nonexistent-folder")},
                                               velmar::LibraryBinding::SystemPath::NotSearched);
    // portDevice gives nullopt and stays silent when the library cannot load. The PortClose after
    // it still reports, so the quiet lookup does not swallow the load failure.
    EXPECT_EQ(velmar::driver::portDevice("COM1"), std::nullopt);
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(velmar::driver::PortClose(1), velmar::driver::kOperationMissing);
    EXPECT_EQ(failures.size(), 1);

    failures.clear();
    // Here the library loads, but it lacks what portDevice uses, and that is still not reported.
    velmar::velmarNrdLibrary().setSearchFolders({PARTIAL_VELMARNRD_DIR});
    EXPECT_EQ(velmar::driver::portDevice("COM1"), std::nullopt);
    EXPECT_TRUE(failures.isEmpty());

    velmar::velmarNrdLibrary().setSearchFolders({VELMAR_BIN_DIR});
    // The real driver is asked with a lower-case name and answers with status 0 and a device.
    const auto com1 = velmar::driver::portDevice("com1");
    ASSERT_TRUE(com1.has_value());
    EXPECT_EQ(com1->status, 0);
    EXPECT_FALSE(com1->device.empty());
    EXPECT_TRUE(failures.isEmpty());
}

// Runs BINDING_PROBE as its own process and waits at most 60 s for it. The probe must end normally
// with kExitMissingLibrary, having printed its name and then the load message, and it must never
// print "still running".
TEST(LibraryBindingProgramTest, ProgramSaysWhatIsMissingAndEndsWithAnError) {
    QProcess probe;
    probe.setProgram(BINDING_PROBE);
    probe.start();
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), velmar::kExitMissingLibrary);
    EXPECT_TRUE(out.startsWith("binding_probe\nThe library velmarnrd cannot be loaded")) << out.toStdString();
    EXPECT_FALSE(out.contains("still running"));
}

}  // namespace
