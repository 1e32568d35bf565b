/*
 * Turns a DialogTemplate into a live Qt dialog. The constructor sets window flags, font and pixel
 * size. Create builds each control once: every control goes into ordered_ by template index,
 * numbered ones also into controls_, and radio buttons into a group; it then calls the virtual
 * OnInitDialog, so GetDlgItem and controlAt find nothing before Create. The OK and Cancel buttons
 * reach OnOK and OnCancel, Escape and the close box reach OnCancel through reject, and those end
 * the dialog via EndDialog. The system menu is built on first use and sends its items to the
 * virtual OnSysCommand.
 */
#include "template_dialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>

namespace velmar::dlg {
namespace {

QFont templateFont(const DialogTemplate& t) {
    QFont font(QString::fromLatin1(t.fontName), t.pointSize);
    // The template's font is rarely installed: then the platform's sans serif stands in.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// CustomizeWindowHint shows only the buttons asked for here, so a template without kSysMenu gets a
// title bar with no close button, and minimize needs kMinimizeBox.
Qt::WindowFlags templateWindowFlags(unsigned style) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style & kSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & kMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    return flags;
}

}  // namespace

// units_ is measured from the template font before any control exists, and every later rect uses
// it. Example: with baseX 6 and baseY 13, the 186×124 inspect template gives a fixed size of
// 279×202 pixels.
TemplateDialog::TemplateDialog(const DialogTemplate& dialogTemplate, const char* className,
                               QWidget* parent)
    : QDialog(parent, templateWindowFlags(dialogTemplate.style)),
      template_(dialogTemplate),
      units_(DialogUnits::forFont(templateFont(dialogTemplate))) {
    setObjectName(QString::fromLatin1(className));
    setFont(templateFont(dialogTemplate));
    setWindowTitle(QString::fromLatin1(dialogTemplate.caption));
    setFixedSize(units_.size(dialogTemplate.cx, dialogTemplate.cy));
}

TemplateDialog::~TemplateDialog() = default;

// created_ is set before building, so a second call returns true at once and never builds or
// initialises the controls twice.
bool TemplateDialog::Create() {
    if (created_) return true;
    created_ = true;
    buildControls();
    return OnInitDialog();
}

// A failed Create returns IDCANCEL without showing the dialog. exec returns what done was given,
// and QDialog::Rejected is 0, so EndDialog(0) is also reported as IDCANCEL.
int TemplateDialog::DoModal() {
    if (!Create()) return IDCANCEL;
    const int result = exec();
    return result == QDialog::Rejected ? IDCANCEL : result;
}

void TemplateDialog::EndDialog(int result) { QDialog::done(result); }

QWidget* TemplateDialog::GetDlgItem(int id) const { return controls_.value(id, nullptr); }

QButtonGroup* TemplateDialog::radioGroupOf(int id) const { return radioGroups_.value(id, nullptr); }

QIcon TemplateDialog::LoadIconResource(int) { return {}; }
bool TemplateDialog::OnInitDialog() { return true; }
void TemplateDialog::OnOK() { EndDialog(IDOK); }
void TemplateDialog::OnCancel() { EndDialog(IDCANCEL); }

// Enter reaches the default button and Escape or the close box reach Cancel through
// these two, as in the dialogs the templates come from.
void TemplateDialog::accept() { OnOK(); }
// The base QDialog::reject is never called, so an override of OnCancel decides whether Escape or
// the close box closes the dialog at all.
void TemplateDialog::reject() { OnCancel(); }

// One pass in template order makes, records, places and registers each control, applies disabled
// and hidden, groups radio buttons and chains tab order. Frames are lowered only after every
// control exists.
void TemplateDialog::buildControls() {
    QButtonGroup* group = nullptr;
    QWidget* previous = nullptr;
    QList<QGroupBox*> frames;
    for (const ControlTemplate& control : template_.controls) {
        QWidget* widget = makeControl(control);
        ordered_.append(widget);
        // Example with baseX 6 and baseY 13: the inspect Close button (5, 105, 50, 14) lands at
        // pixel (8, 171) with size 75×23, each value rounded to nearest.
        QRect area = units_.rect(control.x, control.y, control.cx, control.cy);
        // A drop-down list's height in a template includes its list; here the list
        // drops down by itself.
        if (qobject_cast<QComboBox*>(widget) != nullptr) area.setHeight(std::min(area.height(), widget->sizeHint().height()));
        widget->setGeometry(area);
        if (control.id != kNoNumber) {
            widget->setObjectName(QString::number(control.id));
            controls_.insert(control.id, widget);
        }
        if (control.style & kDisabled) widget->setEnabled(false);
        if (control.style & kHidden) widget->setVisible(false);

        // Radio buttons form one group from one marked as starting a group to the next.
        if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            // A group starts at the first radio button or at one marked kGroup, and it keeps
            // collecting radio buttons across any other controls in between. Auto-exclusivity is
            // off, so only the QButtonGroup decides which button is checked.
            if (group == nullptr || (control.style & kGroup)) group = new QButtonGroup(this);
            radio->setAutoExclusive(false);
            group->addButton(radio, control.id);
            if (control.id != kNoNumber) radioGroups_.insert(control.id, group);
        }
        if (auto* frame = qobject_cast<QGroupBox*>(widget)) frames.append(frame);

        // Template order is tab order.
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previous != nullptr) QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
    }
    // A frame stands behind the controls it frames.
    for (QGroupBox* frame : frames) frame->lower();
}

QWidget* TemplateDialog::makeControl(const ControlTemplate& control) {
    const QString text = QString::fromLatin1(control.text != nullptr ? control.text : "");
    switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, this);
        // A button that has the focus takes Enter; otherwise the default button does.
        button->setAutoDefault(true);
        button->setDefault(control.kind == ControlKind::DefPushButton);
        // Only the IDOK and IDCANCEL buttons are wired here; any other button does nothing until a
        // subclass connects it, as the main dialog's OnInitDialog does.
        if (control.id == IDOK) connect(button, &QPushButton::clicked, this, [this] { OnOK(); });
        if (control.id == IDCANCEL)
            connect(button, &QPushButton::clicked, this, [this] { OnCancel(); });
        return button;
    }
    case ControlKind::AutoRadioButton: return new QRadioButton(text, this);
    case ControlKind::GroupBox: {
        auto* frame = new QGroupBox(text, this);
        frame->setFocusPolicy(Qt::NoFocus);
        return frame;
    }
    case ControlKind::Label: {
        auto* label = new QLabel(text, this);
        label->setAlignment((control.style & kCentered) ? Qt::AlignHCenter | Qt::AlignTop
                                                        : Qt::AlignLeft | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
        return label;
    }
    case ControlKind::Icon: {
        auto* label = new QLabel(this);
        const int size = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
        label->setPixmap(LoadIconResource(text.toInt()).pixmap(size, size));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(control.style & kReadOnly);
        return edit;
    }
    case ControlKind::TreeView: {
        auto* tree = new QTreeWidget(this);
        tree->setHeaderHidden(true);
        tree->setRootIsDecorated(true);
        tree->setColumnCount(1);
        // Lines show whole; a long one brings a horizontal scroll bar.
        tree->setTextElideMode(Qt::ElideNone);
        tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        tree->header()->setStretchLastSection(false);
        return tree;
    }
    case ControlKind::ListBox: {
        auto* list = new QListWidget(this);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        // Sorting stays off, so a row's index is the order in which items were added, and callers
        // can use it as an index into their own data.
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list->setSortingEnabled(false);
        return list;
    }
    case ControlKind::DropDownList:
    case ControlKind::DropDownFixed: {
        auto* combo = new QComboBox(this);
        combo->setEditable(control.kind == ControlKind::DropDownList);
        combo->setInsertPolicy(QComboBox::NoInsert);
        return combo;
    }
    }
    return new QWidget(this);
}

// Built on the first call, with Minimize and Close according to the template style. systemMenu_ is
// assigned before the items are added, so the nested GetSystemMenu calls inside
// AppendSystemMenuItem find it instead of recursing.
QMenu* TemplateDialog::GetSystemMenu() {
    if (systemMenu_ == nullptr) {
        systemMenu_ = new QMenu(this);
        systemMenu_->setObjectName(QStringLiteral("SystemMenu"));
        const auto add = [this](int command, const QString& text) {
            AppendSystemMenuItem(command, text);
        };
        if (template_.style & kMinimizeBox) add(SC_MINIMIZE, tr("Mi&nimize"));
        if (template_.style & kSysMenu) add(SC_CLOSE, tr("&Close\tAlt+F4"));
    }
    return systemMenu_;
}

void TemplateDialog::AppendSystemMenuSeparator() { GetSystemMenu()->addSeparator(); }

void TemplateDialog::AppendSystemMenuItem(int command, const QString& text) {
    QAction* action = GetSystemMenu()->addAction(text);
    action->setObjectName(QString::number(command));
    action->setData(command);
    connect(action, &QAction::triggered, this, [this, command] { OnSysCommand(command); });
}

void TemplateDialog::OnSysCommand(int command) {
    // The low four bits are ignored: 0xF061 & 0xFFF0 gives 0xF060, so that command closes the
    // dialog.
    switch (command & 0xFFF0) {
    case SC_MINIMIZE: showMinimized(); break;
    case SC_CLOSE: close(); break;
    default: break;
    }
}

void TemplateDialog::contextMenuEvent(QContextMenuEvent* event) {
    if (!(template_.style & kSysMenu)) return QDialog::contextMenuEvent(event);
    GetSystemMenu()->popup(event->globalPos());
}

void TemplateDialog::keyPressEvent(QKeyEvent* event) {
    // Only Alt alone with Space opens the menu, at the dialog's top-left corner; Ctrl+Alt+Space
    // and other keys go on to QDialog.
    if ((template_.style & kSysMenu) && event->key() == Qt::Key_Space &&
        event->modifiers() == Qt::AltModifier) {
        GetSystemMenu()->popup(mapToGlobal(QPoint(0, 0)));
        return;
    }
    QDialog::keyPressEvent(event);
}

void TemplateDialog::MessageBox(const QString& text, const QString& caption, MessageIcon icon) {
    showMessage(this, text, caption, icon);
}

void TemplateDialog::CenterWindow() {
    QRect area;
    // With a parent, the dialog is centred over the parent's top-level window frame. With neither
    // a parent nor a primary screen, the area stays invalid and the dialog does not move.
    if (parentWidget() != nullptr) {
        area = parentWidget()->window()->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    if (area.isValid()) move(area.center() - rect().center());
}

void TemplateDialog::SetIcon(const QIcon& icon) { setWindowIcon(icon); }

}  // namespace velmar::dlg
