#include "pageresolver.h"

PageResolver::PageResolver(QObject *parent) : QObject(parent) {}

PageResolver::~PageResolver()
{
    m_resolver.Stop(); // cancels the fetch in flight
    if (m_worker.joinable())
        m_worker.join();
}

void PageResolver::start(const QString &pageURL, std::function<void(const TPageResolution &)> done)
{
    if (m_started)
        return;
    m_started = true;
    m_running = true;
    m_done = std::move(done);
    m_worker = std::thread([this, pageURL] {
        const TPageResolution result = ResolvePageURL(m_resolver, pageURL);
        // Queued to this object: dropped with it when it is destroyed before the call is delivered.
        QMetaObject::invokeMethod(
            this, [this, result] { finished(result); }, Qt::QueuedConnection);
    });
}

void PageResolver::finished(const TPageResolution &result)
{
    if (m_worker.joinable())
        m_worker.join(); // the worker's last act was to queue this call
    m_running = false;
    // `done` may discard this object.
    const auto done = std::move(m_done);
    if (done)
        done(result);
}
