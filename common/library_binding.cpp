/*
 * Loads one shared library per LibraryBinding on demand and caches each resolved operation by
 * name. find checks the cache and then calls load, which tries every existing file in the search
 * folders and then, when allowed, the system path, keeping the first that loads. In Reported mode
 * a failure goes to one process-wide handler, which by default shows a critical box and calls
 * std::exit. Quiet mode just returns false or null. setSearchFolders and unload drop the library
 * and its cached operations, so the next call starts afresh.
 */
#include "library_binding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <vector>

#include "installed_layout.h"
#include "message_box.h"

namespace velmar {
namespace {

void reportAndEnd(const QString& message) {
    showMessage(nullptr, message, QString(), MessageIcon::Critical);
    // Ends the process at once, so the code after a reported failure runs only when a replacement
    // handler returns.
    std::exit(kExitMissingLibrary);
}

LoadFailureHandler& failureHandler() {
    // A function-local static, so the handler exists before the first use of any binding.
    static LoadFailureHandler handler = reportAndEnd;
    return handler;
}

}  // namespace

LibraryBinding::LibraryBinding(QString baseName) : baseName_(std::move(baseName)) {}

LibraryBinding::~LibraryBinding() = default;

void LibraryBinding::setSearchFolders(QStringList folders, SystemPath system) {
    // Changing the folders discards any library already loaded from the old ones.
    unload();
    folders_ = std::move(folders);
    systemPath_ = system;
}

void LibraryBinding::unload() {
    operations_.clear();
    // The cache is cleared before unloading, so no stored pointer outlives the library's code.
    if (library_) library_->unload();
    library_.reset();
}

bool LibraryBinding::load(Failure failure) {
    if (library_) return true;
    // Without explicit folders, the list is worked out at each load from the running program's
    // folder.
    const QStringList folders = folders_ ? *folders_ : libraryFolders(QCoreApplication::applicationDirPath());
    // The development link first (as the build tree has it), then the versioned file
    // that an installed system may hold alone.
    const QString fileName = QStringLiteral("lib%1.so").arg(baseName_);
    // With a library version of 1, base "velmarnrd" gives libvelmarnrd.so and then
    // libvelmarnrd.so.1 in each folder.
    const QStringList fileNames{fileName, fileName + QStringLiteral(".%1").arg(libraryFileVersion())};

    QStringList tried;
    QString lastError;
    std::vector<std::unique_ptr<QLibrary>> candidates;
    for (const QString& folder : folders) {
        for (const QString& name : fileNames) {
            const QString path = QDir(folder).filePath(name);
            tried << path;
            // Only files that exist become candidates, but every path looked at goes into the
            // failure message.
            if (QFileInfo::exists(path)) candidates.push_back(std::make_unique<QLibrary>(path));
        }
    }
    // Then the system's library path: the version we were built for, then any.
    if (systemPath_ == SystemPath::Searched) {
        // A QLibrary given a version asks the system loader for that versioned name; the
        // unversioned one after it accepts whatever the loader finds.
        candidates.push_back(std::make_unique<QLibrary>(baseName_, libraryFileVersion()));
        candidates.push_back(std::make_unique<QLibrary>(baseName_));
    }
    for (auto& library : candidates) {
        if (library->load()) {
            library_ = std::move(library);
            return true;
        }
        // Each failing candidate overwrites this, so the message carries only the last error.
        lastError = library->errorString();
    }
    if (failure == Failure::Quiet) return false;
    failureHandler()(QCoreApplication::translate("LibraryBinding",
                                                 "The library %1 cannot be loaded.\n\nLooked for %2, "
                                                 "then in the system's library folders.\n\n%3")
                         .arg(baseName_, tried.join(QStringLiteral(", ")), lastError));
    return false;
}

QFunctionPointer LibraryBinding::resolve(const char* operation) { return find(operation, Failure::Reported); }

QFunctionPointer LibraryBinding::resolveIfPresent(const char* operation) { return find(operation, Failure::Quiet); }

QFunctionPointer LibraryBinding::find(const char* operation, Failure failure) {
    const QByteArray name(operation);
    // A cached operation returns without touching the library, and it stays valid until unload
    // clears the cache.
    if (const auto found = operations_.constFind(name); found != operations_.constEnd())
        return found.value();
    if (!load(failure)) return nullptr;
    const QFunctionPointer function = library_->resolve(operation);
    if (function == nullptr) {
        // In Quiet mode a missing operation is not cached, so every later call looks it up again.
        if (failure == Failure::Quiet) return nullptr;
        failureHandler()(QCoreApplication::translate("LibraryBinding",
                                                     "The library %1 (%2) has no operation %3.")
                             .arg(baseName_, library_->fileName(), QString::fromLatin1(name)));
        return nullptr;
    }
    operations_.insert(name, function);
    return function;
}

LibraryBinding& velmarNrdLibrary() {
    static LibraryBinding binding(QStringLiteral("velmarnrd"));
    return binding;
}

LibraryBinding& velmarErrLibrary() {
    static LibraryBinding binding(QStringLiteral("velmarerr"));
    return binding;
}

LoadFailureHandler setLoadFailureHandler(LoadFailureHandler handler) {
    LoadFailureHandler previous = failureHandler();
    // An empty handler restores the default rather than leaving no handler at all.
    failureHandler() = handler ? std::move(handler) : LoadFailureHandler(reportAndEnd);
    return previous;
}

}  // namespace velmar
