#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the termination signals the desktop sends when the session ends (SIGTERM, SIGHUP) and an
// interrupt from the terminal (SIGINT) into a Qt signal delivered on the user-interface thread, so
// the program can take its exit path instead of dying with unsaved lists. A third signal while the
// object lives ends the process at once (the exit path hangs). One object at a time; the previous
// handlers come back when it goes.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};
