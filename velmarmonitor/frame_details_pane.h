// The selected frame in detail: its decoded fields beside its bytes as a hex and ASCII dump.
#pragma once

#include <QSplitter>

class QPlainTextEdit;
class QTreeWidget;

namespace velmar::monitor {

struct Frame;
struct TimeFormat;

class FrameDetailsPane : public QSplitter {
    Q_OBJECT
public:
    explicit FrameDetailsPane(QWidget* parent = nullptr);

    // Shows the frame, or nothing.
    void showFrame(const Frame* frame, const TimeFormat& time);

    QTreeWidget* fieldsView = nullptr;
    QPlainTextEdit* bytesView = nullptr;
};

}  // namespace velmar::monitor
