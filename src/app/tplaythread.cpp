/*
 * Plays one sound file on each short-lived thread. play() creates a thread, records it in a list
 * of guarded pointers and starts it; when a thread finishes, it removes itself from that list and
 * is deleted later. run() hands the file to the test player if one is set, and otherwise to
 * libcanberra, polling until the sound ends, an interruption arrives or MaxPlayMs passes.
 * stopAll() interrupts every listed thread and deletes those that end within one shared deadline.
 */
#include "tplaythread.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QPointer>

#include <atomic>

#ifdef VIREO_HAVE_CANBERRA
#include <canberra.h>
#endif

namespace {

// Live threads; touched on the user-interface thread only.
QList<QPointer<TPlayThread>> &liveThreads()
{
    static QList<QPointer<TPlayThread>> threads;
    return threads;
}

QMutex s_playerMutex;
std::function<void(const QString &)> s_player;

#ifdef VIREO_HAVE_CANBERRA
struct PlayState
{
    std::atomic<bool> done{false};
};

void playFinished(ca_context *, uint32_t, int, void *userdata)
{
    static_cast<PlayState *>(userdata)->done = true;
}
#endif

} // namespace

TPlayThread::TPlayThread(const QString &fileName) : m_fileName(fileName)
{
    // The receiver context is this object, which lives on the creating thread, so the cleanup runs
    // there and the list is never touched from the playing thread.
    connect(this, &QThread::finished, this, [this] {
        liveThreads().removeAll(QPointer<TPlayThread>(this));
        deleteLater();
    });
}

void TPlayThread::play(const QString &fileName)
{
    auto *thread = new TPlayThread(fileName);
    liveThreads().append(thread);
    thread->start(QThread::LowPriority);
}

void TPlayThread::stopAll(int ms)
{
    // One deadline covers all the waits, so stopAll(500) waits 500 ms in total, not 500 ms per
    // thread.
    const QDeadlineTimer deadline(ms);
    // A copy, because the loop removes entries from the list while it walks it.
    const QList<QPointer<TPlayThread>> threads = liveThreads();
    for (const QPointer<TPlayThread> &t : threads)
        if (t)
            t->requestInterruption();
    for (const QPointer<TPlayThread> &t : threads) {
        if (!t || !t->wait(deadline))
            continue;
        liveThreads().removeAll(t);
        delete t.data();
    }
}

void TPlayThread::setPlayerForTesting(std::function<void(const QString &)> player)
{
    QMutexLocker lock(&s_playerMutex);
    s_player = std::move(player);
}

void TPlayThread::run()
{
    {
        QMutexLocker lock(&s_playerMutex);
        // The test player runs while the mutex is held, so setPlayerForTesting waits for a running
        // player to return.
        if (s_player) {
            s_player(m_fileName);
            return;
        }
    }
    if (!QFileInfo(m_fileName).isFile())
        return;
    playWithCanberra();
}

void TPlayThread::playWithCanberra()
{
#ifdef VIREO_HAVE_CANBERRA
    ca_context *context = nullptr;
    if (ca_context_create(&context) != CA_SUCCESS)
        return;
    ca_proplist *properties = nullptr;
    if (ca_proplist_create(&properties) != CA_SUCCESS) {
        ca_context_destroy(context);
        return;
    }
    ca_proplist_sets(properties, CA_PROP_MEDIA_FILENAME, QFile::encodeName(m_fileName).constData());
    ca_proplist_sets(properties, CA_PROP_EVENT_DESCRIPTION, "Download completed");
    ca_proplist_sets(properties, CA_PROP_CANBERRA_CACHE_CONTROL, "never");
    PlayState state;
    // Id 1 ties this sound to the later cancel. state lives on this stack frame, which is why the
    // context is destroyed before the function returns.
    if (ca_context_play_full(context, 1, properties, playFinished, &state) == CA_SUCCESS) {
        const QDeadlineTimer deadline(MaxPlayMs);
        // Polls every 20 ms; done is set from libcanberra's callback, hence the atomic.
        while (!state.done && !isInterruptionRequested() && !deadline.hasExpired())
            msleep(20);
        if (!state.done)
            ca_context_cancel(context, 1);
    }
    ca_proplist_destroy(properties);
    // Destroying the context ends its playback and its callbacks.
    ca_context_destroy(context);
#endif
}
