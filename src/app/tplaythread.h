#pragma once

#include <QString>
#include <QThread>

#include <functional>

// Plays one wave file on a short-lived thread of its own (the completion sound), through libcanberra,
// the desktop's event-sound library. A missing file, a build without libcanberra or a machine without
// a sound device play nothing and report nothing.
//
// play() and stopAll() are called on the user-interface thread. Each thread frees itself when its
// sound has ended (at the latest after MaxPlayMs); stopAll() at program exit ends the sounds still
// playing and waits a bounded time for their threads.
class TPlayThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int MaxPlayMs = 10000;

    // Starts a thread that plays `fileName` once.
    static void play(const QString &fileName);
    // Ends every sound still playing; waits up to `ms` for their threads. Threads that have not ended
    // then are left to end on their own.
    static void stopAll(int ms);
    // Tests: `player` runs on the thread in place of the sound library (empty: the library again).
    static void setPlayerForTesting(std::function<void(const QString &fileName)> player);

protected:
    void run() override;

private:
    explicit TPlayThread(const QString &fileName);
    void playWithCanberra();

    QString m_fileName;
};
