// The dialog layer of velmarport: builds a dialog's widgets from its template, gives
// access to a control by its number, and offers the dialog operations the dialogs use
// (DoModal, OnInitDialog, OnOK, OnCancel, a system menu, message boxes).
#pragma once

#include <QDialog>
#include <QHash>
#include <QIcon>

#include "dialog_template.h"
#include "dialog_units.h"
#include "message_box.h"

class QButtonGroup;
class QMenu;

namespace velmar::dlg {

class TemplateDialog : public QDialog {
    Q_OBJECT

public:
    // `className` becomes the dialog's objectName.
    TemplateDialog(const DialogTemplate& dialogTemplate, const char* className,
                   QWidget* parent = nullptr);
    ~TemplateDialog() override;

    // Builds the controls and runs OnInitDialog, once; true when the dialog stands.
    // DoModal does this itself; tests call it to drive a dialog without a modal loop.
    bool Create();
    // Runs the dialog modally: IDOK or IDCANCEL (or what EndDialog was given).
    int DoModal();
    void EndDialog(int result);

    // The control with number `id`, or null.
    QWidget* GetDlgItem(int id) const;
    template <typename T>
    T* item(int id) const {
        return qobject_cast<T*>(GetDlgItem(id));
    }
    // The control made from entry `index` of the template (numbered or not).
    QWidget* controlAt(std::size_t index) const { return ordered_.value(static_cast<qsizetype>(index)); }
    // The buttons of the group that `id` belongs to, in template order.
    QButtonGroup* radioGroupOf(int id) const;

    // The system menu: the platform's counterpart is this menu, shown by a right click
    // on the dialog or by Alt+Space. Its items run OnSysCommand with their numbers.
    QMenu* GetSystemMenu();
    void AppendSystemMenuSeparator();
    void AppendSystemMenuItem(int command, const QString& text);

    // A message box over this dialog; an empty caption shows the program's name.
    void MessageBox(const QString& text, const QString& caption = QString(),
                    MessageIcon icon = MessageIcon::None);

    // Centres the dialog over its parent, or on the screen when it has none.
    void CenterWindow();
    void SetIcon(const QIcon& icon);

    const DialogTemplate& dialogTemplate() const { return template_; }
    const DialogUnits& units() const { return units_; }

    virtual void OnSysCommand(int command);

protected:
    // The icon a static icon control shows; its template text is the icon's number.
    virtual QIcon LoadIconResource(int id);
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    void accept() override;
    void reject() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    QWidget* makeControl(const ControlTemplate& control);

    const DialogTemplate& template_;
    DialogUnits units_;
    QHash<int, QWidget*> controls_;
    QList<QWidget*> ordered_;
    QHash<int, QButtonGroup*> radioGroups_;
    QMenu* systemMenu_ = nullptr;
    bool created_ = false;
};

}  // namespace velmar::dlg
