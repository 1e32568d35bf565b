// For tests of code that runs a modal dialog: acts on the dialog once it is open.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace velmar::test {

// Runs `action` with the next modal dialog once it is open (the action closes it).
inline void whenModalOpens(std::function<void(QWidget*)> action) {
    QTimer::singleShot(0, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        action(modal);
    });
}

}  // namespace velmar::test
