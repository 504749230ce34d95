#pragma once

#include <QString>

#include <memory>

class QLockFile;

// The guard that keeps the program to one running copy per user: a lock file named after the guard's
// name in the user's runtime folder, held from tryAcquire() until the object goes. A lock left behind
// by a copy that died is taken over; a lock held by a live copy is never, however old it is.
class SingleInstanceGuard
{
public:
    static constexpr const char *kName = "IcwyvkWatvuzji_BETK_QEV";

    explicit SingleInstanceGuard(const QString &name = QString::fromLatin1(kName));
    ~SingleInstanceGuard();

    // True when this process now holds the guard (or already held it through this object).
    bool tryAcquire();
    bool isHeld() const;

    QString lockFilePath() const { return m_path; }
    // The user's runtime folder the guard lives in.
    static QString runtimeFolder();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
