#include "selectfolder.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

bool SelectFolder(QWidget *owner, const QString &title, const QString &root, QString &path)
{
    QString start = root;
    if (start.isEmpty() || !QDir(start).exists())
        start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!QDir(start).exists())
        start = QDir::homePath();
    const QString chosen = QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
    path = chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen);
    return !path.isEmpty();
}
