// The maker's libraries, loaded by name at the first call of any of their operations,
// from the program's folder first, then the installed library folder, then the system's
// library path; each operation is looked up by name at its own
// first call. When a library or an operation cannot be found, the failure handler is
// told; the program's own handler shows a message box and ends the program.
#pragma once

#include <QFunctionPointer>
#include <QHash>
#include <QLibrary>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmar {

inline constexpr int kExitMissingLibrary = 3;

class LibraryBinding {
public:
    explicit LibraryBinding(QString baseName);
    ~LibraryBinding();

    // Folders searched, in order, before the system's library path (which tests of a
    // missing library leave out, since the machine may have the library installed). By
    // default, the program's own folder and the installed library folder relative to it.
    enum class SystemPath { Searched, NotSearched };
    void setSearchFolders(QStringList folders, SystemPath system = SystemPath::Searched);

    // The operation, or null after the failure handler has been told.
    QFunctionPointer resolve(const char* operation);
    // The operation, or null when the library or the operation cannot be found; nobody is
    // told (for operations a program does without, which older libraries lack).
    QFunctionPointer resolveIfPresent(const char* operation);
    template <typename Function>
    Function* operation(const char* name) {
        return reinterpret_cast<Function*>(resolve(name));
    }

    // Forgets the library and its operations: the next call loads it again.
    void unload();

    const QString& baseName() const { return baseName_; }
    // The file the library was loaded from; empty before it is loaded.
    QString fileName() const { return library_ ? library_->fileName() : QString(); }

private:
    enum class Failure { Reported, Quiet };
    bool load(Failure failure);
    QFunctionPointer find(const char* operation, Failure failure);

    QString baseName_;
    std::optional<QStringList> folders_;
    SystemPath systemPath_ = SystemPath::Searched;
    std::unique_ptr<QLibrary> library_;
    QHash<QByteArray, QFunctionPointer> operations_;
};

LibraryBinding& velmarNrdLibrary();
LibraryBinding& velmarErrLibrary();

// Told what is missing, in a sentence for the user. Returns the previous handler.
using LoadFailureHandler = std::function<void(const QString& message)>;
LoadFailureHandler setLoadFailureHandler(LoadFailureHandler handler);

}  // namespace velmar
