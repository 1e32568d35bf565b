/*
 * Builds run-time search paths for libraries and data files from the program's folder and the
 * relative install folders the build supplies as VELMAR_PROGRAM_TO_LIBDIR and
 * VELMAR_PROGRAM_TO_DATADIR.
 */
#include "installed_layout.h"

#include <QDir>
#include <QFileInfo>

namespace velmar {

int libraryFileVersion() { return VELMAR_LIBRARY_VERSION; }

QStringList libraryFolders(const QString& programFolder) {
    return {programFolder, QDir::cleanPath(programFolder + QStringLiteral("/" VELMAR_PROGRAM_TO_LIBDIR))};
}

QString dataFilePath(const QString& programFolder, const QString& name) {
    const QString beside = programFolder + QLatin1Char('/') + name;
    if (QFileInfo::exists(beside)) return beside;
    const QString installed =
        QDir::cleanPath(programFolder + QStringLiteral("/" VELMAR_PROGRAM_TO_DATADIR "/") + name);
    if (QFileInfo::exists(installed)) return installed;
    // When neither file exists, the path beside the program is returned so that a later message
    // names it.
    return beside;
}

}  // namespace velmar
