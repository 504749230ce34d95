#include "selectfolder.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace {

QString startFolder(const QString &root)
{
    QString start = root;
    if (start.isEmpty() || !QDir(start).exists())
        start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!QDir(start).exists())
        start = QDir::homePath();
    return start;
}

QString withoutTrailingSeparator(const QString &folder)
{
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
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString &folder) {
        const QString path = withoutTrailingSeparator(folder);
        if (!path.isEmpty())
            chosen(path);
    });
    dialog->open();
}
