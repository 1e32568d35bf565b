// The application: runs the main dialog and ends with it.
#pragma once

#include <memory>

namespace velmar::port {

class CPortConfigDlg;
class PortStore;

class CPortConfigApp {
public:
    explicit CPortConfigApp(PortStore& store);
    ~CPortConfigApp();

    // Runs the main dialog modally. Always false: the program has no message loop of
    // its own and ends when the dialog does.
    bool InitInstance();

    CPortConfigDlg* m_pMainWnd = nullptr;

private:
    PortStore& store_;
};

}  // namespace velmar::port
