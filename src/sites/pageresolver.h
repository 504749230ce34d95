#pragma once

#include "pageresolution.h"
#include "parseurl.h"

#include <QObject>

#include <functional>
#include <thread>

// Resolves one page address (ResolvePageURL) on a worker thread of its own, so the thread that asks
// (the user-interface thread) keeps running. Serves one address and is then discarded.
//
// Threads: create, start and destroy it on one thread with a running event loop; `done` runs there,
// through a queued call carrying the result, and never after the object is gone. Destroying it while the
// page is fetched cancels the fetch and returns once the worker has gone (within about a second).
class PageResolver : public QObject
{
public:
    explicit PageResolver(QObject *parent = nullptr);
    ~PageResolver() override;

    // Starts the resolution of `pageURL`; `done` receives its result. Does nothing when started before.
    void start(const QString &pageURL, std::function<void(const TPageResolution &)> done);
    // Between start and the call of `done`.
    bool running() const { return m_running; }

private:
    void finished(const TPageResolution &result);

    TParseURL m_resolver; // no handlers; used by the worker only
    std::thread m_worker;
    std::function<void(const TPageResolution &)> m_done;
    bool m_started = false;
    bool m_running = false;
};
