/*
 * Runs the main dialog over the given port store; m_pMainWnd points at it only while DoModal runs,
 * and InitInstance returns false.
 */
#include "port_config_app.h"

#include "port_config_dlg.h"

namespace velmar::port {

CPortConfigApp::CPortConfigApp(PortStore& store) : store_(store) {}

CPortConfigApp::~CPortConfigApp() = default;

bool CPortConfigApp::InitInstance() {
    CPortConfigDlg dlg(store_);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return false;
}

}  // namespace velmar::port
