#include "singleinstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

QString SingleInstanceGuard::runtimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

SingleInstanceGuard::SingleInstanceGuard(const QString &name)
    : m_path(runtimeFolder() + QLatin1Char('/') + name + QStringLiteral(".lock")),
      m_lock(new QLockFile(m_path))
{
    // A live holder keeps the guard for as long as it runs; only a dead holder's lock is stale.
    m_lock->setStaleLockTime(0);
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

bool SingleInstanceGuard::tryAcquire()
{
    return m_lock->isLocked() || m_lock->tryLock(0);
}

bool SingleInstanceGuard::isHeld() const
{
    return m_lock->isLocked();
}
