#pragma once

#include <QString>
#include <QStringList>

// Where the program's files live. Every folder is absolute and ends with the path separator.
//
// - program:  the files shipped with the program, read only: language/, help.html, complete.wav,
//             sites/, translations/. The executable's folder when it holds "language/" (a build
//             tree, or the program copied into a folder of its own); else the installed data folder
//             (share/vireo beside the installation's bin or libexec folder) when that holds
//             "language/"; else the executable's folder.
// - settings: the files the program writes: config.ini, task.cfg, joblist.cfg, KeyWordsList.txt.
//             The program folder when it is the executable's folder and can be written (a run from
//             the build tree keeps its files beside the program); else the per-user folder.
// - user:     the per-user data folder, "vireo" in the user's data folder ($XDG_DATA_HOME, else
//             ~/.local/share): the window program's QStandardPaths::AppDataLocation, shared by
//             vireo-cli. Language files and site files of the user's own are read from it too.
//
// When the VIREO_HOME environment variable names a folder, it is all three.
struct TProgramFolders
{
    QString program;
    QString settings;
    QString user;
    bool installed = false; // the program folder is the installed data folder
};

// The folders for an executable in `exeFolder`, given VIREO_HOME's value `home` (empty: unset), the
// per-user folder `userFolder` (empty: none could be told) and the installed data folder's places
// relative to an executable's folder (`installedData`, tried in order). Looks at the file system:
// which folders hold "language/", and whether the executable's folder can be written.
TProgramFolders ProgramFoldersFor(const QString &exeFolder, const QString &home, const QString &userFolder,
                                  const QStringList &installedData);

// The folders of this process (the executable's folder, VIREO_HOME, the user's data folder and the
// installation layout the program was built for). Looked up at each call: a changed VIREO_HOME counts.
TProgramFolders ProgramFolders();

// ProgramFolders().program: the folder the program's shipped files are read from.
QString ProgramFolder();
// ProgramFolders().settings: the folder of config.ini, task.cfg, joblist.cfg and KeyWordsList.txt.
QString SettingsFolder();
// The folders, in rising precedence, that hold files of one kind (`name`: "language", "sites")
// in the program folder and in the per-user folder; one folder when they are the same. Each ends with
// the path separator.
QStringList ProgramAndUserFolders(const QString &name);
