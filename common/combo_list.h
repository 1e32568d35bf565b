// Drop-down lists with an edit field, as the forms use them: entries stay in the order
// added, each with a 32-bit item data, and typing into the edit field leaves the list
// with no selected entry.
#pragma once

#include <QString>

#include <cstdint>

class QComboBox;
class QWidget;

namespace velmar {

QComboBox* makeDropDownList(QWidget* parent, const QString& objectName);

// Appends `text` as the last entry, with `value` as its item data.
void ComboAddItem(QComboBox* list, const QString& text, int32_t value);

// The item data of the selected entry, or 0 when no entry is selected.
int32_t ComboItemData(const QComboBox* list);

}  // namespace velmar
