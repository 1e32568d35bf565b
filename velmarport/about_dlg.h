// The About box (template 100).
#pragma once

#include "template_dialog.h"

namespace velmar::port {

// The About box; its controls come from the template in about_template.h.
class CAboutDlg : public dlg::TemplateDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

protected:
    // Supplies icons by id through LoadIcon.
    QIcon LoadIconResource(int id) override;
    bool OnInitDialog() override;
};

}  // namespace velmar::port
