// The dialogs stand as their templates say: numbers, texts, positions, tab order.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <memory>

#include "about_dlg.h"
#include "device_dlg.h"
#include "device_view_dlg.h"
#include "value_dlg.h"
#include "port_config_dlg.h"
#include "store_fixture.h"

namespace velmar::port {
namespace {

using dlg::ControlKind;
using dlg::DialogUnits;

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

QString textOf(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) return frame->title();
    return {};
}

struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<dlg::TemplateDialog>()> make;
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class TemplateFidelityTest : public test::StoreFixture,
                             public testing::WithParamInterface<DialogCase> {};

TEST_P(TemplateFidelityTest, ControlsStandAsTheTemplateSays) {
    const auto dialog = GetParam().make();
    ASSERT_TRUE(dialog->Create());
    const dlg::DialogTemplate& t = dialog->dialogTemplate();
    const DialogUnits& units = dialog->units();
    EXPECT_EQ(dialog->objectName(), GetParam().name);
    EXPECT_EQ(dialog->size(), units.size(t.cx, t.cy));

    QList<QWidget*> focusOrder;
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const dlg::ControlTemplate& control = t.controls[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " (" << control.id << ")");
        QWidget* widget = dialog->controlAt(i);
        ASSERT_NE(widget, nullptr);
        if (control.id != dlg::kNoNumber) {
            EXPECT_EQ(dialog->GetDlgItem(control.id), widget);
            EXPECT_EQ(widget->objectName(), QString::number(control.id));
        }
        const QRect area = units.rect(control.x, control.y, control.cx, control.cy);
        if (control.kind == ControlKind::DropDownList || control.kind == ControlKind::DropDownFixed) {
            // The height of a drop-down list in a template includes its list.
            EXPECT_EQ(widget->geometry().topLeft(), area.topLeft());
            EXPECT_EQ(widget->width(), area.width());
            EXPECT_LE(widget->height(), area.height());
        } else {
            EXPECT_EQ(widget->geometry(), area);
        }
        if (control.style & dlg::kDisabled) EXPECT_FALSE(widget->isEnabled());
        if (control.text != nullptr && control.kind != ControlKind::Icon) {
            EXPECT_EQ(textOf(widget), QString::fromLatin1(control.text));
        }
        const bool isDefault = control.kind == ControlKind::DefPushButton;
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->isDefault(), isDefault);
        }
        if (widget->focusPolicy() != Qt::NoFocus) focusOrder.append(widget);
    }
    // Tab goes from each focusable control to the next one of the template.
    const auto nextControl = [&focusOrder](QWidget* from) {
        for (QWidget* w = from->nextInFocusChain(); w != from; w = w->nextInFocusChain())
            if (focusOrder.contains(w)) return w;
        return from;
    };
    for (qsizetype i = 0; i + 1 < focusOrder.size(); ++i)
        EXPECT_EQ(nextControl(focusOrder[i]), focusOrder[i + 1])
            << focusOrder[i]->objectName().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, TemplateFidelityTest,
    testing::Values(DialogCase{"CPortConfigDlg", [] { return std::make_unique<CPortConfigDlg>(); }},
                    DialogCase{"CAboutDlg", [] { return std::make_unique<CAboutDlg>(); }},
                    DialogCase{"CInspectDlg", [] { return std::make_unique<CInspectDlg>(DeviceRecord{}); }},
                    DialogCase{"CValueDlg",
                               [] {
                                   static const int32_t value = 0;
                                   return std::make_unique<CValueDlg>(QStringLiteral("Modify"), &value);
                               }},
                    DialogCase{"CDeviceDlg",
                               [] {
                                   static DeviceRecord record{};
                                   return std::make_unique<CDeviceDlg>(&record, 0);
                               }}),
    [](const testing::TestParamInfo<DialogCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velmar::port
