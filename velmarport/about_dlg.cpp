/*
 * The About box, built from kAboutTemplate and centred over its parent once the base dialog has
 * set up its controls.
 */
#include "about_dlg.h"

#include "about_template.h"
#include "resources.h"

namespace velmar::port {

CAboutDlg::CAboutDlg(QWidget* parent) : TemplateDialog(kAboutTemplate, "CAboutDlg", parent) {}

// Icon ids are answered with LoadIcon for that id.
QIcon CAboutDlg::LoadIconResource(int id) { return LoadIcon(id); }

bool CAboutDlg::OnInitDialog() {
    // The base setup runs first, so the controls exist before the window is centred.
    TemplateDialog::OnInitDialog();
    CenterWindow();
    return true;
}

}  // namespace velmar::port
