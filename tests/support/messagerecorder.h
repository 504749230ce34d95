#pragma once

#include "windowmessage.h"

#include <QList>
#include <QObject>

#include <utility>

// Records the window messages of one number posted to it: every (wParam, lParam) pair in arrival
// order, plus the last pair and the count for short assertions.
template <int Message> class MessageRecorder : public QObject
{
public:
    QList<std::pair<qintptr, qintptr>> ends;
    int wParam = -1;
    int lParam = -1;
    int count = 0;

protected:
    void customEvent(QEvent *event) override
    {
        if (int(event->type()) != Message)
            return;
        const auto *m = static_cast<WindowMessageEvent *>(event);
        ends.append({m->wParam(), m->lParam()});
        wParam = int(m->wParam());
        lParam = int(m->lParam());
        ++count;
    }
};
