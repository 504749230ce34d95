/*
 * Both choosers pick the start folder the same way and pass the result through
 * withoutTrailingSeparator(). An empty result means nothing was chosen.
 */
#include "selectfolder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString startFolder(const QString &root)
{
    // Only a full path is taken as the root; any other text ("desktop", as callers pass) gives the
    // desktop, whatever folder the program happens to run in.
    QString start;
    if (QDir::isAbsolutePath(root) && QFileInfo(root).isDir())
        start = root;
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // This is the fallback when the platform has no desktop location or it is not an existing
    // folder.
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QDir::homePath();
    return start;
}

QString withoutTrailingSeparator(const QString &folder)
{
    // cleanPath drops a trailing separator and redundant parts, so "/home/u/Videos/" becomes
    // "/home/u/Videos" in native separators; an empty string, as from a cancel, stays empty.
    const QString clean = QDir::cleanPath(folder);
    return clean.isEmpty() ? QString() : QDir::toNativeSeparators(clean);
}

} // namespace

bool SelectFolder(QWidget *owner, const QString &title, const QString &root, QString &path)
{
    const QString chosen =
        QFileDialog::getExistingDirectory(owner, title, startFolder(root), QFileDialog::ShowDirsOnly);
    path = withoutTrailingSeparator(chosen);
    return !path.isEmpty();
}

void SelectFolderAsync(QWidget *owner, const QString &title, const QString &root,
                       std::function<void(const QString &folder)> chosen)
{
    auto *dialog = new QFileDialog(owner, title, startFolder(root));
    dialog->setObjectName(QStringLiteral("folderBrowser"));
    // The dialog deletes itself when it closes, so no caller owns it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowModality(Qt::WindowModal);
    // Using the dialog as context ties the handler to the dialog's lifetime; fileSelected fires
    // only when a folder is accepted.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString &folder) {
        const QString path = withoutTrailingSeparator(folder);
        if (!path.isEmpty())
            chosen(path);
    });
    dialog->open();
}
