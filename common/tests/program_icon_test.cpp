// The windowed programs' icons, drawn from the built-in SVG icons at every size a window
// shows.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>

#include "program_icon.h"

namespace {

TEST(ProgramIconTest, EachSizeShowsTheProgramsTile) {
    const struct {
        const char* program;
        QColor tile;
    } cases[] = {
        {"velmarport", QColor(0x1F, 0x4E, 0x8C)},
        {"velmarmonitor", QColor(0x36, 0x40, 0x8C)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const QIcon icon = velmar::programIcon(c.program);
        ASSERT_FALSE(icon.isNull());
        for (int size : {16, 24, 32, 48, 64, 128}) {
            SCOPED_TRACE(size);
            const QImage image = icon.pixmap(size, size).toImage();
            ASSERT_EQ(image.size(), QSize(size, size));
            // The rounded tile leaves the corner clear; above the picture it is the tile.
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
            EXPECT_EQ(image.pixelColor(size / 2, size * 3 / 32).rgb(), c.tile.rgb());
        }
    }
}

TEST(ProgramIconTest, AProgramWithoutAnIconGetsNone) {
    EXPECT_TRUE(velmar::programIcon("tavixuser").isNull());
}

}  // namespace
