#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// The first visible window of type T among the children of `owner` (any top-level window when
// `owner` is null), waited for up to `ms` milliseconds while the event loop runs; nullptr when none
// came.
template <typename T> T *waitForWindow(QObject *owner, int ms = 5000)
{
    T *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            const QList<T *> candidates = owner ? owner->findChildren<T *>() : QList<T *>();
            for (T *w : candidates)
                if (w->isVisible())
                    found = w;
            if (!owner)
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
                        found = t;
            return found != nullptr;
        },
        ms);
    return found;
}

// Waits until no visible window of type T is left among the children of `owner`.
template <typename T> bool waitForNoWindow(QObject *owner, int ms = 5000)
{
    return QTest::qWaitFor(
        [&] {
            for (T *w : owner->findChildren<T *>())
                if (w->isVisible())
                    return false;
            return true;
        },
        ms);
}
