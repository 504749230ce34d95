/*
 * Serves drag requests that the same user's programs send over a local socket. listen() clears the
 * path, refusing a folder or a live listener, and starts the QLocalServer. acceptConnections()
 * drops foreign users and surplus connections and arms each connection's time limit. readLines()
 * splits what arrives into lines, keeping a partial line on the socket itself, and handleLine()
 * turns the known command into a window message for the receiver.
 */
#include "dragrequestserver.h"

#include "windowmessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kMaxLineLength = 256;
constexpr int kMaxConnections = 8;
// Name of the dynamic property on each socket that holds its partial line, so the buffer lives and
// dies with its socket.
const char kBufferProperty[] = "vireoLineBuffer";

// The user id at the other end of a connected local socket, or -1.
qint64 peerUid(QLocalSocket *socket)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // A socket without a descriptor, or a failed or short getsockopt, gives -1, which never
    // matches getuid(), so such a peer is refused.
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials))
        return -1;
    return qint64(credentials.uid);
}

// Whether a listener answers at `path`.
bool someoneListens(const QString &path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    // Blocks for at most 200 ms; a connection made in that time means a running listener owns the
    // path.
    const bool connected = probe.waitForConnected(200);
    probe.abort();
    return connected;
}

} // namespace

DragRequestServer::DragRequestServer(QObject *receiver, QObject *parent)
    : QObject(parent), m_receiver(receiver), m_server(new QLocalServer(this))
{
    m_server->setMaxPendingConnections(kMaxConnections);
    connect(m_server, &QLocalServer::newConnection, this, &DragRequestServer::acceptConnections);
}

DragRequestServer::~DragRequestServer()
{
    // Closing removes the socket file.
    m_server->close();
}

QString DragRequestServer::defaultSocketPath()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QString() : QDir(runtime).filePath(QStringLiteral("vireo-drag"));
}

bool DragRequestServer::isListening() const
{
    return m_server->isListening();
}

bool DragRequestServer::listen(const QString &path)
{
    // Closing first lets listen() be called again for another path; the path is recorded even when
    // listening then fails.
    m_server->close();
    m_path = path;
    if (path.isEmpty()) {
        m_error = QStringLiteral("no runtime folder");
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    // Nothing at the path goes straight to listening; otherwise the kind of entry decides: folder,
    // live socket, or anything else.
    if (::lstat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            m_error = QStringLiteral("%1 is a folder").arg(path);
            return false;
        }
        if (S_ISSOCK(st.st_mode) && someoneListens(path)) {
            m_error = QStringLiteral("another listener answers at %1").arg(path);
            return false;
        }
        // A stale socket, or a file or link in its place: removed (a link itself, never its target).
        if (::unlink(native.constData()) != 0) {
            m_error = QStringLiteral("cannot replace %1").arg(path);
            return false;
        }
    }
    // The socket is made in a private folder and moved into place, so it is never reachable with
    // wider rights; then it is narrowed to reading and writing by its owner.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        m_error = m_server->errorString();
        return false;
    }
    ::chmod(native.constData(), S_IRUSR | S_IWUSR);
    m_error.clear();
    return true;
}

void DragRequestServer::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Counted recursively, so the sockets parented to the server, the one just taken among
        // them, are included: with the limit of 8, a ninth is refused.
        const qsizetype open = findChildren<QLocalSocket *>(Qt::FindChildrenRecursively).size();
        if (peerUid(socket) != qint64(::getuid()) || open > kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // One limit for the whole connection, not restarted by what arrives.
        QTimer::singleShot(m_connectionTimeLimitMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readLines(socket, false); });
        connect(socket, &QLocalSocket::readChannelFinished, this,
                [this, socket] { readLines(socket, true); });
        if (socket->bytesAvailable() > 0)
            readLines(socket, false);
    }
}

void DragRequestServer::readLines(QLocalSocket *socket, bool atEnd)
{
    // Example: a kept "WM_DRAG" plus "NEWDOWN\nWM" hands on one line and keeps "WM" for the next
    // read.
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    qsizetype newline;
    while ((newline = buffer.indexOf('\n')) >= 0) {
        handleLine(buffer.left(newline));
        buffer.remove(0, newline + 1);
    }
    // Only the leftover without a newline is measured: 257 unended bytes discard the buffer and
    // close the connection.
    if (buffer.size() > kMaxLineLength) {
        socket->setProperty(kBufferProperty, QByteArray());
        socket->abort();
        return;
    }
    if (atEnd && !buffer.isEmpty()) {
        handleLine(buffer);
        buffer.clear();
    }
    socket->setProperty(kBufferProperty, buffer);
}

void DragRequestServer::handleLine(const QByteArray &line)
{
    // Exactly one trailing CR is dropped, so LF and CR LF endings both match; the comparison is
    // case-sensitive and any other text is ignored.
    QByteArray command = line;
    if (command.endsWith('\r'))
        command.chop(1);
    if (command == "WM_DRAGNEWDOWN" && m_receiver)
        postWindowMessage(m_receiver, WindowMessage::WM_DRAGNEWDOWN);
}
