/*
 * Splits the pane into a tree of fields and a read-only hex dump. showFrame fills both from
 * frameFields and hexDump, and each tree item keeps its field's byte offset and length in item
 * data. Changing the current item calls markBytes, which uses dumpPosition to find each byte's hex
 * and ASCII cells. Activating a value child of an answer's Values field emits pointChosen with
 * that child's index.
 */
#include "frame_details_pane.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTreeWidget>

#include "monitor_frame.h"
#include "frame_fields.h"
#include "hex_dump.h"

namespace velmar::monitor {
namespace {

// A field item's data: where its bytes are.
constexpr int kOffsetRole = Qt::UserRole;
// Both roles sit on column 0; an item without them reads back as 0 and 0, which marks nothing.
constexpr int kLengthRole = Qt::UserRole + 1;
// An answer's value item: its point number.
constexpr int kPointRole = Qt::UserRole + 2;

QTreeWidgetItem* fieldItem(const Field& field) {
    auto* item = new QTreeWidgetItem({QString::fromStdString(field.name), QString::fromStdString(field.value)});
    if (field.bytes) {
        item->setData(0, kOffsetRole, QVariant::fromValue<qulonglong>(field.bytes->offset));
        item->setData(0, kLengthRole, QVariant::fromValue<qulonglong>(field.bytes->length));
    }
    // Parts become child items recursively, each one keeping its own byte span.
    for (const Field& part : field.parts) item->addChild(fieldItem(part));
    return item;
}

}  // namespace

FrameDetailsPane::FrameDetailsPane(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    fieldsView = new QTreeWidget(this);
    fieldsView->setObjectName(QStringLiteral("fieldsView"));
    fieldsView->setColumnCount(2);
    fieldsView->setHeaderLabels({tr("Field"), tr("Value")});
    fieldsView->setRootIsDecorated(true);
    fieldsView->setUniformRowHeights(true);
    fieldsView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    bytesView = new QPlainTextEdit(this);
    bytesView->setObjectName(QStringLiteral("bytesView"));
    bytesView->setReadOnly(true);
    bytesView->setLineWrapMode(QPlainTextEdit::NoWrap);
    bytesView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    setStretchFactor(0, 1);
    setStretchFactor(1, 1);
    connect(fieldsView, &QTreeWidget::currentItemChanged, this, &FrameDetailsPane::markCurrentField);
    connect(fieldsView, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const QVariant point = item->data(0, kPointRole);
        // Only the items that showFrame gave kPointRole emit the signal; activating any other
        // field does nothing.
        if (point.isValid()) emit pointChosen(point.toInt());
    });
}

void FrameDetailsPane::markCurrentField() {
    const QTreeWidgetItem* item = fieldsView->currentItem();
    if (item == nullptr) {
        // With no current item, as after clear(), every mark is removed.
        markBytes(0, 0);
        return;
    }
    markBytes(item->data(0, kOffsetRole).toULongLong(), item->data(0, kLengthRole).toULongLong());
}

void FrameDetailsPane::markBytes(std::size_t offset, std::size_t length) {
    QList<QTextEdit::ExtraSelection> marks;
    QTextCharFormat format;
    format.setBackground(palette().color(QPalette::Highlight));
    format.setForeground(palette().color(QPalette::HighlightedText));
    QTextDocument* dump = bytesView->document();
    const auto mark = [&](std::size_t row, std::size_t column, int characters) {
        const QTextBlock block = dump->findBlockByNumber(static_cast<int>(row));
        // A cell past the end of its line, or a row the dump lacks, is skipped rather than marked.
        if (!block.isValid() || static_cast<int>(column) + characters > block.length()) return;
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + static_cast<int>(column));
        cursor.setPosition(cursor.position() + characters, QTextCursor::KeepAnchor);
        marks.push_back({cursor, format});
    };
    // Each byte gives two selections, its two hex digits and its one ASCII character; for example,
    // offset 3 with length 2 marks bytes 3 and 4.
    for (std::size_t i = offset; i < offset + length; ++i) {
        const DumpPosition at = dumpPosition(i);
        mark(at.row, at.hexColumn, 2);
        mark(at.row, at.asciiColumn, 1);
    }
    bytesView->setExtraSelections(marks);
}

void FrameDetailsPane::showFrame(const Frame* frame, const TimeFormat& time) {
    fieldsView->clear();
    bytesView->clear();
    // Old marks are dropped before the new frame is shown, and they stay dropped when frame is
    // null.
    bytesView->setExtraSelections({});
    if (frame == nullptr) return;
    QList<QTreeWidgetItem*> items;
    const std::vector<Field> fields = frameFields(*frame, time);
    for (const Field& field : fields) {
        items.push_back(fieldItem(field));
        // An answer's values are its points, in order.
        const auto& kind = frame->record.kind;
        if (field.name == "Values" && kind && velmarnrd::isAnswer(*kind)) {
            // Child i of an answer's Values field is point i; a command's values get no point
            // role, so activating them does nothing.
            for (int i = 0; i < items.back()->childCount(); ++i) items.back()->child(i)->setData(0, kPointRole, i);
        }
    }
    fieldsView->addTopLevelItems(items);
    fieldsView->expandAll();
    bytesView->setPlainText(QString::fromStdString(hexDump(frame->record.bytes)));
}

}  // namespace velmar::monitor
