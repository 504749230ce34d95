#pragma once

#include <QHash>
#include <QList>
#include <QString>

// The file names that listed download tasks hold. A task holds its save folder + file name, and with
// it the partial, segment and state files beside it, from the moment it is listed until it finishes or
// leaves the list. A name held by one task counts as taken for every other task, whether its files
// exist yet or not, so two tasks never write, empty, rename onto or delete the same file.
//
// Paths are compared after their folder has been resolved (symbolic links, "." and ".."), letter case
// significant. Owners are opaque keys (the tasks). Not thread-safe: the download list and its tasks use
// it on the user-interface thread.
class NameClaims
{
public:
    // `owner` now holds `path` (save folder + file name) and nothing else.
    void claim(const void *owner, const QString &path);
    void release(const void *owner);
    // Whether a task other than `owner` holds `path`.
    bool heldByOther(const QString &path, const void *owner) const;
    bool isEmpty() const { return m_byOwner.isEmpty(); }

    // The form a path is compared in.
    static QString key(const QString &path);

private:
    QHash<QString, QList<const void *>> m_byPath;
    QHash<const void *, QString> m_byOwner;
};
