// Dialog units to pixels, from the dialog font's average character size: a horizontal
// unit is a quarter of the average character width, a vertical one an eighth of the
// character height.
#pragma once

#include <QRect>
#include <QSize>

class QFont;

namespace velmar::dlg {

class DialogUnits {
public:
    DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}
    static DialogUnits forFont(const QFont& font);

    int x(int units) const { return scale(units, baseX_, 4); }
    int y(int units) const { return scale(units, baseY_, 8); }
    QRect rect(int left, int top, int width, int height) const {
        return {x(left), y(top), x(width), y(height)};
    }
    QSize size(int width, int height) const { return {x(width), y(height)}; }
    int baseX() const { return baseX_; }
    int baseY() const { return baseY_; }

private:
    // units * base / divisor, rounded half away from zero.
    static int scale(int units, int base, int divisor) {
        const long long product = static_cast<long long>(units) * base;
        const long long half = divisor / 2;
        return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
    }

    int baseX_;
    int baseY_;
};

}  // namespace velmar::dlg
