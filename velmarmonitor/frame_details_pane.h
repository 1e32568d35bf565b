// The selected frame in detail: its decoded fields beside its bytes as a hex and ASCII dump.
// Selecting a field marks its bytes in the dump, in both the hexadecimal and the ASCII part.
#pragma once

#include <QSplitter>

#include <cstddef>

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
    // Marks `length` bytes from `offset` in the dump; nothing for a length of 0.
    void markBytes(std::size_t offset, std::size_t length);

    QTreeWidget* fieldsView = nullptr;
    QPlainTextEdit* bytesView = nullptr;

signals:
    // An answer's value was activated (double-click, Enter): its point's values over time.
    void pointChosen(int point);

private:
    void markCurrentField();
};

}  // namespace velmar::monitor
