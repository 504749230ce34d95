#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the termination signals the desktop sends when the session ends (SIGTERM, SIGHUP) and an
// interrupt from the terminal (SIGINT) into a Qt signal delivered on the user-interface thread, so
// the program can take its exit path instead of dying with unsaved lists. SIGHUP and SIGINT that are
// ignored when the object is made (the program was started with "nohup", or as a background job)
// stay ignored; SIGTERM is always taken.
//
// Each signal taken also starts the exit's deadline in the handler itself: alarm(ExitDeadlineSeconds)
// unless an alarm is already running, so the process ends (SIGALRM) even when the thread that should
// read the request never returns to its event loop. Whoever completes the exit cancels it (alarm(0)).
// A third signal while the object lives ends the process at once (the exit path hangs). One object
// at a time; the previous handlers come back when it goes.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    // Seconds from the first termination request until the process is ended by SIGALRM.
    static constexpr unsigned ExitDeadlineSeconds = 30;

    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};
