// For tests of a command utility's main window: the real driver and status texts from the
// build's folder, a simulated brain on COM1 when asked for, and recorded message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "brain_process.h"
#include "command_window.h"
#include "library_binding.h"
#include "recording_messages.h"
#include "temp_folder.h"

namespace velmar::test {

class CommandUtilityTest : public testing::Test {
protected:
    void SetUp() override {
        velmarNrdLibrary().setSearchFolders({VELMAR_BIN_DIR});
        velmarErrLibrary().setSearchFolders({VELMAR_BIN_DIR});
    }

    void startBrain(const std::vector<std::string>& options = {}) {
        com1_.reset();
        brain_ = std::make_unique<velmarnrd::test::BrainProcess>(options);
        com1_ = std::make_unique<ScopedEnv>("VELMAR_COM1", brain_->path());
    }

    // Opens COM1 through the window's port settings form, as a user would.
    static void openCom1(CommandWindow& window) {
        PortConfigForm& form = window.portConfig();
        form.ensureLoaded();
        form.PortType->setCurrentIndex(1);
        // Long enough that a loaded machine never turns an answer into a time-out.
        form.editTimeOut->setText(QStringLiteral("5"));
        form.btnPortOk->click();
        ASSERT_TRUE(window.btnSend->isEnabled());
    }

    // The texts of a row of boxes, in order.
    static QStringList texts(const std::vector<QLineEdit*>& boxes) {
        QStringList result;
        for (const QLineEdit* box : boxes) result << box->text();
        return result;
    }

    RecordingMessages messages;

private:
    std::unique_ptr<velmarnrd::test::BrainProcess> brain_;
    std::unique_ptr<ScopedEnv> com1_;
};

}  // namespace velmar::test
