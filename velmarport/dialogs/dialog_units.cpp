#include "dialog_units.h"

#include <QFont>
#include <QFontMetrics>

namespace velmar::dlg {

DialogUnits DialogUnits::forFont(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width of the 52 letters, rounded to a whole pixel.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogUnits((letters / 26 + 1) / 2, metrics.height());
}

}  // namespace velmar::dlg
