#include "frame_details_pane.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "monitor_frame.h"
#include "frame_fields.h"
#include "hex_dump.h"

namespace velmar::monitor {
namespace {

QTreeWidgetItem* fieldItem(const Field& field) {
    auto* item = new QTreeWidgetItem({QString::fromStdString(field.name), QString::fromStdString(field.value)});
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
}

void FrameDetailsPane::showFrame(const Frame* frame, const TimeFormat& time) {
    fieldsView->clear();
    bytesView->clear();
    if (frame == nullptr) return;
    QList<QTreeWidgetItem*> items;
    for (const Field& field : frameFields(*frame, time)) items.push_back(fieldItem(field));
    fieldsView->addTopLevelItems(items);
    fieldsView->expandAll();
    bytesView->setPlainText(QString::fromStdString(hexDump(frame->record.bytes)));
}

}  // namespace velmar::monitor
