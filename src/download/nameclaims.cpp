/*
 * Keeps two maps in step: each owner's one key, and each key's list of owners. claim() drops an
 * owner's earlier key before it adds the new one, release() removes the owner and any list it
 * leaves empty, and heldByOther() looks for any other owner under the key.
 */
#include "nameclaims.h"

#include <QDir>
#include <QFileInfo>

QString NameClaims::key(const QString &path)
{
    const QFileInfo info(path);
    // A folder that does not exist has no canonical path, so its cleaned absolute path is used
    // instead: "/d/../e/x" gives "/e/x". The file name itself is never resolved.
    QString folder = QFileInfo(info.path()).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(QFileInfo(info.path()).absoluteFilePath());
    return folder + QLatin1Char('/') + info.fileName();
}

void NameClaims::claim(const void *owner, const QString &path)
{
    release(owner);
    const QString k = key(path);
    m_byOwner.insert(owner, k);
    m_byPath[k].append(owner);
}

void NameClaims::release(const void *owner)
{
    const auto it = m_byOwner.find(owner);
    if (it == m_byOwner.end())
        return;
    const auto holders = m_byPath.find(it.value());
    if (holders != m_byPath.end()) {
        holders->removeAll(owner);
        if (holders->isEmpty())
            m_byPath.erase(holders);
    }
    m_byOwner.erase(it);
}

bool NameClaims::heldByOther(const QString &path, const void *owner) const
{
    const auto holders = m_byPath.constFind(key(path));
    if (holders == m_byPath.constEnd())
        return false;
    for (const void *holder : *holders)
        if (holder != owner)
            return true;
    return false;
}
