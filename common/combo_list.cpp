/*
 * Builds editable drop-down lists that keep entries in the order added, allow duplicates, and
 * neither insert nor complete typed text. It also reads the item data of the selected entry. Once
 * the user types, the selection is dropped, so ComboItemData gives 0 for typed text.
 */
#include "combo_list.h"

#include <QComboBox>
#include <QLineEdit>

namespace velmar {

QComboBox* makeDropDownList(QWidget* parent, const QString& objectName) {
    auto* list = new QComboBox(parent);
    list->setObjectName(objectName);
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setDuplicatesEnabled(true);
    list->setCompleter(nullptr);  // typed text stays as typed
    // setCurrentIndex(-1) clears the edit text, so the typed text and the cursor position are put
    // back afterwards. The early return stops this from running again on later keystrokes, once
    // nothing is selected.
    QObject::connect(list->lineEdit(), &QLineEdit::textEdited, list, [list](const QString& typed) {
        if (list->currentIndex() < 0) return;
        const int cursor = list->lineEdit()->cursorPosition();
        list->setCurrentIndex(-1);
        list->setEditText(typed);
        list->lineEdit()->setCursorPosition(cursor);
    });
    return list;
}

void ComboAddItem(QComboBox* list, const QString& text, int32_t value) { list->addItem(text, value); }

int32_t ComboItemData(const QComboBox* list) {
    if (list->currentIndex() < 0) return 0;
    return list->currentData().toInt();
}

}  // namespace velmar
