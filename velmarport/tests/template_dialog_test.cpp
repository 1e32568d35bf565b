// The dialogs stand as designed: numbers, texts, positions, tab order.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <memory>
#include <vector>

#include "about_dlg.h"
#include "device_dlg.h"
#include "device_view_dlg.h"
#include "value_dlg.h"
#include "port_config_dlg.h"
#include "store_fixture.h"

namespace velmar::port {
namespace {

using dlg::DialogUnits;

// x scales by 6/4 and y by 13/8, rounding halves outward. For 1 that gives 1.5→2 and 1.625→2. For
// 170 it gives 255 and 276.25→276. For -5 it gives -7.5→-8, mirroring 5→8.
TEST(DialogUnitsTest, ScaleByQuarterAndEighthRoundingHalfUp) {
    const DialogUnits units(6, 13);
    const struct {
        int units;
        int x;
        int y;
    } cases[] = {{0, 0, 0}, {1, 2, 2}, {5, 8, 8}, {170, 255, 276}, {202, 303, 328}, {-5, -8, -8}};
    for (const auto& c : cases) {
        EXPECT_EQ(units.x(c.units), c.x) << c.units;
        EXPECT_EQ(units.y(c.units), c.y) << c.units;
    }
}

// Returns a button's text, a label's text or a group box's title. Any other widget gives an empty
// string, which is why the test checks text only when the expected value is not null.
QString textOf(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) return frame->title();
    return {};
}

// What a control of a dialog must be, written down from the dialog's design: its number,
// text and place in dialog units.
enum Trait : unsigned {
    // The traits are bit flags, so one control can carry several, as in kDisabledAtStart |
    // kDropDownBox.
    kPlainControl = 0,
    kDefaultButton = 1u << 0,   // the default push button
    kDisabledAtStart = 1u << 1,  // disabled at the start
    kDropDownBox = 1u << 2,  // a drop-down list: its height includes the list
    kIconPlace = 1u << 3,      // an icon: only its place counts
};

// x, y, cx and cy are in dialog units and are turned into pixels through the dialog's own
// DialogUnits.
struct ExpectedControl {
    int id;
    const char* text;  // null: none to check
    int x, y, cx, cy;
    unsigned traits = kPlainControl;
};

// make builds a new dialog for each run. The order of controls must match the template's order,
// because controlAt(i) is looked up by that index.
struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<dlg::TemplateDialog>()> make;
    int cx, cy;  // the dialog's size
    std::vector<ExpectedControl> controls;  // in tab order
};

// Lets gtest print a failing case by its name instead of dumping its bytes.
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

// The store fixture gives each dialog an empty database, since CPortConfigDlg reads the store when
// it is created.
class TemplateFidelityTest : public test::StoreFixture,
                             public testing::WithParamInterface<DialogCase> {};

TEST_P(TemplateFidelityTest, ControlsStandAsTheDesignSays) {
    const DialogCase& expected = GetParam();
    const auto dialog = expected.make();
    ASSERT_TRUE(dialog->Create());
    const DialogUnits& units = dialog->units();
    EXPECT_EQ(dialog->objectName(), expected.name);
    EXPECT_EQ(dialog->size(), units.size(expected.cx, expected.cy));
    // Equal counts keep controlAt(i) and expected.controls[i] in step for the whole loop.
    ASSERT_EQ(dialog->dialogTemplate().controls.size(), expected.controls.size());

    QList<QWidget*> focusOrder;
    for (std::size_t i = 0; i < expected.controls.size(); ++i) {
        const ExpectedControl& control = expected.controls[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " (" << control.id << ")");
        QWidget* widget = dialog->controlAt(i);
        ASSERT_NE(widget, nullptr);
        // Controls without a number, such as static labels and frames, cannot be looked up by id,
        // so only their place and text are checked.
        if (control.id != dlg::kNoNumber) {
            EXPECT_EQ(dialog->GetDlgItem(control.id), widget);
            EXPECT_EQ(widget->objectName(), QString::number(control.id));
        }
        const QRect area = units.rect(control.x, control.y, control.cx, control.cy);
        // For an icon only the top-left corner counts. A drop-down's designed height includes its
        // open list, so the closed box may be shorter than that height but not taller.
        if (control.traits & kIconPlace) {
            EXPECT_EQ(widget->geometry().topLeft(), area.topLeft());
        } else if (control.traits & kDropDownBox) {
            EXPECT_EQ(widget->geometry().topLeft(), area.topLeft());
            EXPECT_EQ(widget->width(), area.width());
            EXPECT_LE(widget->height(), area.height());
        } else {
            EXPECT_EQ(widget->geometry(), area);
        }
        // A control must start enabled unless it carries kDisabledAtStart.
        EXPECT_EQ(widget->isEnabled(), (control.traits & kDisabledAtStart) == 0);
        if (control.text != nullptr) EXPECT_EQ(textOf(widget), QString::fromLatin1(control.text));
        // Only push buttons have a default state. A button is checked to be default exactly when
        // the design marks it so.
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->isDefault(), (control.traits & kDefaultButton) != 0);
        }
        // Widgets that take no focus, which are usually labels and frames, are left out of the
        // expected tab order.
        if (widget->focusPolicy() != Qt::NoFocus) focusOrder.append(widget);
    }
    // Tab goes from each focusable control to the next one of the list.
    const auto nextControl = [&focusOrder](QWidget* from) {
        // Walks the focus chain from the widget, skipping widgets outside the list, until it comes
        // back to the start. If no listed widget is met, it returns the widget itself, which then
        // fails the comparison.
        for (QWidget* w = from->nextInFocusChain(); w != from; w = w->nextInFocusChain())
            if (focusOrder.contains(w)) return w;
        return from;
    };
    // Only consecutive pairs are compared: the wrap from the last control back to the first is not
    // checked.
    for (qsizetype i = 0; i + 1 < focusOrder.size(); ++i)
        EXPECT_EQ(nextControl(focusOrder[i]), focusOrder[i + 1])
            << focusOrder[i]->objectName().toStdString();
}

constexpr int kNone = dlg::kNoNumber;

// Each dialog case becomes its own test, named after the case's name field by the final lambda.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, TemplateFidelityTest,
    testing::Values(
        DialogCase{"CPortConfigDlg",
                   [] { return std::make_unique<CPortConfigDlg>(); },
                   202,
                   191,
                   {
                       {1, "&Close", 5, 170, 55, 14, kDefaultButton},
                       {1003, nullptr, 5, 5, 120, 160},
                       {1004, "&Add Device", 135, 5, 60, 14},
                       {1011, "&Delete Device", 135, 25, 60, 14},
                       {1022, "&Refresh", 135, 85, 60, 14},
                       {1025, "&Simple", 145, 125, 37, 10},
                       {1026, "A&dvance", 145, 145, 45, 10},
                       {kNone, "View", 135, 110, 60, 55},
                       {1027, "&Modify Device", 135, 45, 60, 14, kDisabledAtStart},
                       {1028, nullptr, 5, 5, 120, 160},
                       {1029, "&Inspect", 135, 65, 60, 14, kDisabledAtStart},
                   }},
        DialogCase{"CAboutDlg",
                   [] { return std::make_unique<CAboutDlg>(); },
                   217,
                   55,
                   {
                       {kNone, nullptr, 11, 17, 0, 0, kIconPlace},
                       {kNone, "VelmarPort      R2.2a", 40, 10, 119, 8},
                       {kNone, "Port store configuration", 40, 25, 119, 8},
                       {1, "OK", 176, 6, 32, 14, kDefaultButton},
                   }},
        DialogCase{"CInspectDlg",
                   [] { return std::make_unique<CInspectDlg>(DeviceRecord{}); },
                   186,
                   124,
                   {
                       {1, "&Close", 5, 105, 50, 14, kDefaultButton},
                       {1033, "Port Address :", 15, 44, 60, 7},
                       {1018, "Memory Address :", 16, 64, 60, 10},
                       {kNone, "Device Data:", 5, 5, 175, 95},
                       {1020, "Reset Port Address :", 15, 84, 70, 10},
                       {1030, nullptr, 95, 40, 75, 14},
                       {1031, nullptr, 95, 60, 75, 14},
                       {1032, nullptr, 95, 80, 75, 14},
                       {1034, "Card Type:", 15, 24, 60, 11},
                       {1035, nullptr, 95, 20, 75, 14},
                   }},
        DialogCase{"CValueDlg",
                   [] {
                       // The value is static because the dialog gets only its address, and a local
                       // would be gone once the lambda returns.
                       static const int32_t value = 0;
                       return std::make_unique<CValueDlg>(QStringLiteral("Modify"), &value);
                   },
                   187,
                   79,
                   {
                       {1, "OK", 5, 60, 50, 14, kDefaultButton},
                       {2, "Cancel", 130, 60, 50, 14},
                       {kNone, "Current Value :", 5, 5, 55, 7},
                       {kNone, "New Value :", 5, 30, 55, 7},
                       {1013, nullptr, 5, 15, 110, 12, kDisabledAtStart},
                       {1014, nullptr, 5, 40, 110, 12},
                       {1023, "Hex", 133, 20, 27, 10},
                       {1024, "Decimal", 133, 38, 41, 10},
                       {kNone, "Display", 126, 5, 54, 50},
                   }},
        DialogCase{"CDeviceDlg",
                   [] {
                       // The record is static for the same reason: CDeviceDlg is handed a pointer
                       // that must outlive this lambda.
                       static DeviceRecord record{};
                       return std::make_unique<CDeviceDlg>(&record, 0);
                   },
                   218,
                   175,
                   {
                       {kNone, "Port Name:", 5, 5, 45, 8},
                       {1017, nullptr, 5, 15, 207, 12},
                       {kNone, "Device Type:", 5, 30, 208, 25},
                       {1005, "Arcnet", 10, 40, 35, 10},
                       {1006, "TQ3", 55, 40, 35, 10},
                       {1007, "TQ2", 100, 40, 35, 10},
                       {1035, "TQ9", 140, 40, 30, 10},
                       {kNone, "Device Data:", 5, 60, 207, 85},
                       {1033, "Port Address :", 15, 79, 60, 8, kDisabledAtStart},
                       {1009, nullptr, 90, 76, 114, 69, kDisabledAtStart | kDropDownBox},
                       {1018, "Memory Address :", 16, 99, 60, 10, kDisabledAtStart},
                       {1011, nullptr, 90, 97, 114, 64, kDisabledAtStart | kDropDownBox},
                       {1020, "Reset Port Address :", 15, 121, 70, 10, kDisabledAtStart},
                       {1015, nullptr, 90, 120, 113, 64, kDisabledAtStart | kDropDownBox},
                       {1, "Add", 5, 155, 50, 14, kDefaultButton},
                       {2, "Cancel", 162, 155, 50, 14},
                       {1036, "TQ7", 174, 40, 30, 10},
                   }}),
    [](const testing::TestParamInfo<DialogCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velmar::port
