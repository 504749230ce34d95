/*
 * Works out the program, settings and user folders. ProgramFolders gathers this process's inputs
 * (the executable's folder, VIREO_HOME, the generic data location plus "/vireo", and the relative
 * places the build configured) and passes them to ProgramFoldersFor, which decides by looking at
 * the file system. Nothing is cached, so each call repeats the lookups.
 */
#include "programfolders.h"

#include "helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kLanguageFolder = QStringLiteral("language");

QString folderPath(const QString &path)
{
    // Resolves a relative path against the working folder and folds "..", so "/usr/bin/" plus a
    // place such as "../share/vireo" gives "/usr/share/vireo/".
    return IncludeBackslash(QDir::cleanPath(QDir(path).absolutePath()));
}

bool holdsLanguages(const QString &folder)
{
    return QFileInfo(folder + kLanguageFolder).isDir();
}

// Where the installed data folder lies from the folders the executables are installed in, as the
// build configured them (bin for the programs, libexec/vireo for vireo-cli's helpers).
QStringList installedDataPlaces()
{
    QStringList places;
#ifdef VIREO_DATA_FROM_BIN
    places << QStringLiteral(VIREO_DATA_FROM_BIN);
#endif
#ifdef VIREO_DATA_FROM_LIBEXEC
    places << QStringLiteral(VIREO_DATA_FROM_LIBEXEC);
#endif
    return places;
}

} // namespace

TProgramFolders ProgramFoldersFor(const QString &exeFolder, const QString &home, const QString &userFolder,
                                  const QStringList &installedData)
{
    TProgramFolders folders;
    // VIREO_HOME wins outright and leaves `installed` false.
    if (!home.isEmpty()) {
        folders.program = folders.settings = folders.user = folderPath(home);
        return folders;
    }
    const QString exe = folderPath(exeFolder);
    folders.program = exe;
    // The installed places are tried only when the executable's folder lacks "language/"; the
    // first one holding it wins, and with none the executable's folder stays.
    if (!holdsLanguages(exe)) {
        for (const QString &place : installedData) {
            const QString data = folderPath(exe + place);
            if (holdsLanguages(data)) {
                folders.program = data;
                folders.installed = true;
                break;
            }
        }
    }
    folders.user = userFolder.isEmpty() ? folders.program : folderPath(userFolder);
    // Settings sit beside the program only when that is the executable's folder and it can be
    // written.
    const bool besideProgram = !folders.installed && QFileInfo(exe).isWritable();
    folders.settings = besideProgram ? folders.program : folders.user;
    return folders;
}

TProgramFolders ProgramFolders()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return ProgramFoldersFor(QCoreApplication::applicationDirPath(), qEnvironmentVariable("VIREO_HOME"),
                             data.isEmpty() ? QString() : data + QStringLiteral("/vireo"),
                             installedDataPlaces());
}

QString ProgramFolder()
{
    return ProgramFolders().program;
}

QString SettingsFolder()
{
    return ProgramFolders().settings;
}

QStringList ProgramAndUserFolders(const QString &name)
{
    const TProgramFolders folders = ProgramFolders();
    QStringList list{IncludeBackslash(folders.program + name)};
    // The same folder is never listed twice.
    if (folders.user != folders.program)
        list << IncludeBackslash(folders.user + name);
    return list;
}
