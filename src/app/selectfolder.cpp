#include "selectfolder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

bool SelectFolder(QWidget *owner, const QString &title, const QString &root, QString &path)
{
    // Only a full path is taken as the root; any other text ("desktop", as callers pass) gives the
    // desktop, whatever folder the program happens to run in.
    QString start;
    if (QDir::isAbsolutePath(root) && QFileInfo(root).isDir())
        start = root;
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QDir::homePath();
    const QString chosen = QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
    path = chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen);
    return !path.isEmpty();
}
