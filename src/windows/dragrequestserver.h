#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;

// The drop window's door for other programs: a local socket named "vireo-drag" in the user's runtime
// folder (QStandardPaths::RuntimeLocation), readable and writable by its owner only (mode 0600). A
// peer whose user id is not ours is disconnected at once. Every line "WM_DRAGNEWDOWN" (ended by LF
// or CR LF, or by the end of the connection) posts WM_DRAGNEWDOWN to the receiver; any other line
// is dropped. A line longer than 256 bytes, connections beyond 8 at a time, and every connection 10 s
// after it was accepted, whatever it sends, are closed (a peer asks in one line and goes; one that
// trickles bytes must not hold a place for ever). A socket file left by a program that ended without removing
// it is replaced; one that a running listener still answers on is left alone.
//
// User-interface thread only; nothing here blocks it beyond one connect attempt to a stale socket
// at start.
class DragRequestServer : public QObject
{
    Q_OBJECT

public:
    explicit DragRequestServer(QObject *receiver, QObject *parent = nullptr);
    ~DragRequestServer() override;

    // The socket's path for this user.
    static QString defaultSocketPath();

    // Starts listening at `path`; false (with errorString()) when that is impossible.
    bool listen(const QString &path = defaultSocketPath());
    bool isListening() const;
    QString socketPath() const { return m_path; }
    QString errorString() const { return m_error; }

    // How long a connection may stay open, in ms from its acceptance (10000); for connections
    // accepted afterwards.
    void setConnectionTimeLimit(int ms) { m_connectionTimeLimitMs = ms; }

private:
    void acceptConnections();
    void readLines(QLocalSocket *socket, bool atEnd);
    void handleLine(const QByteArray &line);

    QPointer<QObject> m_receiver;
    QLocalServer *m_server;
    QString m_path;
    QString m_error;
    int m_connectionTimeLimitMs = 10000;
};
