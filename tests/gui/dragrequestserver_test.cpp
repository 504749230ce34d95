// The local socket through which other programs ask the drop window for a new download.
#include "droptestsupport.h"

#include "dragrequestserver.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Counts the WM_DRAGNEWDOWN messages it receives.
class RequestCounter : public QObject
{
public:
    // Number of WM_DRAGNEWDOWN events delivered so far; tests compare it with the expected request
    // count once the server has had time to read.
    int count = 0;

protected:
    // Any event that is not a WindowMessageEvent, or that carries another message, is ignored, so
    // only drag requests raise the count.
    void customEvent(QEvent *event) override
    {
        const auto *message = dynamic_cast<WindowMessageEvent *>(event);
        if (message && message->message() == WindowMessage::WM_DRAGNEWDOWN)
            ++count;
    }
};

class DragRequestServerTest : public ::testing::Test
{
protected:
    // Each test gets a new temporary folder, so socket paths never collide between tests; the
    // socket file itself is only made by listen().
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath(QStringLiteral("vireo-drag"));
    }

    // Sends `bytes` over a new connection, closes it and lets the server read everything.
    void send(const QByteArray &bytes)
    {
        // The 100 ms wait after disconnecting lets the event loop run, so the server can read the
        // bytes and deliver its events before the test checks the count.
        QLocalSocket client;
        client.connectToServer(path);
        ASSERT_TRUE(client.waitForConnected(2000));
        // Nothing is written for an empty payload, so the Empty case is a connection that opens
        // and closes without sending a byte.
        if (!bytes.isEmpty()) {
            client.write(bytes);
            ASSERT_TRUE(client.waitForBytesWritten(2000));
        }
        client.disconnectFromServer();
        QTest::qWait(100);
    }

    // lstat reports a link itself rather than its target; a missing file gives 0, for which
    // S_ISSOCK is false.
    static mode_t modeOf(const QString &file)
    {
        struct stat st
        {
        };
        return ::lstat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode : 0;
    }

    // A socket file whose listener has gone (bound, then closed without removing the file).
    void makeStaleSocket()
    {
        // Binding creates the socket file; closing the descriptor without unlinking leaves a file
        // with no listener behind it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        // sun_path must also hold the terminating zero, which the zero-initialised address
        // supplies after the memcpy.
        ASSERT_LT(size_t(native.size()), sizeof(address.sun_path));
        memcpy(address.sun_path, native.constData(), size_t(native.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        ASSERT_TRUE(S_ISSOCK(modeOf(path)));
    }

    QTemporaryDir folder;
    QString path;
    // The object the server under test sends its requests to.
    RequestCounter receiver;
};

// name becomes the suffix of the test's name, bytes is the whole payload sent on one connection,
// and requests is the count expected afterwards.
struct LinesCase
{
    const char *name;
    QByteArray bytes;
    int requests;
};

class RequestLines : public DragRequestServerTest, public ::testing::WithParamInterface<LinesCase>
{
};

} // namespace

TEST_P(RequestLines, OnlyTheExactLineAsks)
{
    DragRequestServer server(&receiver);
    ASSERT_TRUE(server.listen(path)) << server.errorString().toStdString();
    send(GetParam().bytes);
    EXPECT_EQ(receiver.count, GetParam().requests);
}

// A trailing CR is tolerated, and a last line without a line end still counts once the peer
// closes. Lines that differ by case, by a suffix or by a leading space are not requests, so the
// SeveralAmongOthers case expects 2: its second and sixth lines. A 300-byte line is dropped while
// the line after it still counts, but 4096 bytes without a line end close the connection before
// the name is reached.
INSTANTIATE_TEST_SUITE_P(
    Lines, RequestLines,
    ::testing::Values(
        LinesCase{"One", "WM_DRAGNEWDOWN\n", 1}, LinesCase{"CarriageReturnLineFeed", "WM_DRAGNEWDOWN\r\n", 1},
        LinesCase{"WithoutLineEnd", "WM_DRAGNEWDOWN", 1},
        LinesCase{"SeveralAmongOthers",
                  "hello\nWM_DRAGNEWDOWN\nWM_DRAGNEWDOWNX\nwm_dragnewdown\n WM_DRAGNEWDOWN\nWM_DRAGNEWDOWN\n",
                  2},
        LinesCase{"Empty", "", 0}, LinesCase{"NotUtf8", "\xff\xfe\x00WM_DRAGNEWDOWN\n", 0},
        LinesCase{"LongLineIsDropped", QByteArray(300, 'x') + "\nWM_DRAGNEWDOWN\n", 1},
        LinesCase{"OverlongLineEndsTheConnection", QByteArray(4096, 'x') + "WM_DRAGNEWDOWN", 0}),
    [](const ::testing::TestParamInfo<LinesCase> &info) { return std::string(info.param.name); });

// Masking with 0777 removes the file-type bits, leaving only the permissions, which must be read
// and write for the owner alone.
TEST_F(DragRequestServerTest, SocketIsTheOwnersAlone)
{
    DragRequestServer server(&receiver);
    ASSERT_TRUE(server.listen(path));
    const mode_t mode = modeOf(path);
    EXPECT_TRUE(S_ISSOCK(mode));
    EXPECT_EQ(mode & 0777, mode_t(0600));
}

TEST_F(DragRequestServerTest, DefaultPathIsInTheRuntimeFolder)
{
    // The expected path is built from the same environment variable, so the test holds whatever
    // XDG_RUNTIME_DIR is set to.
    EXPECT_EQ(DragRequestServer::defaultSocketPath(),
              qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/vireo-drag"));
}

TEST_F(DragRequestServerTest, StaleSocketFileOrLinkIsReplaced)
{
    // First a stale socket file is replaced. Then a link at the path is replaced by a socket, and
    // the file it points to keeps its content.
    makeStaleSocket();
    {
        DragRequestServer server(&receiver);
        ASSERT_TRUE(server.listen(path)) << server.errorString().toStdString();
        send("WM_DRAGNEWDOWN\n");
        EXPECT_EQ(receiver.count, 1);
    }
    EXPECT_FALSE(QFile::exists(path)); // closing removes it

    // A link in its place is removed itself; what it points to stays.
    const QString target = folder.filePath(QStringLiteral("precious"));
    QFile precious(target);
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("keep");
    precious.close();
    // Makes path a symbolic link to target.
    ASSERT_TRUE(QFile::link(target, path));
    DragRequestServer server(&receiver);
    ASSERT_TRUE(server.listen(path)) << server.errorString().toStdString();
    // modeOf uses lstat, so this shows that the path itself is now a socket, not a link.
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
    ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
    EXPECT_EQ(precious.readAll(), QByteArray("keep"));
}

TEST_F(DragRequestServerTest, ARunningListenerIsLeftAlone)
{
    // While another program still listens at the path, listen() must fail without removing the
    // file; the client reaching `other` shows that the file still leads to it.
    QLocalServer other;
    ASSERT_TRUE(other.listen(path));
    DragRequestServer server(&receiver);
    EXPECT_FALSE(server.listen(path));
    QLocalSocket client;
    client.connectToServer(path);
    EXPECT_TRUE(client.waitForConnected(2000));
    EXPECT_TRUE(other.waitForNewConnection(2000));
}

TEST_F(DragRequestServerTest, APeerOfAnotherUserIsRefused)
{
    // Only root may switch the child to another user id, so the test is skipped otherwise.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to speak as another user";
    DragRequestServer server(&receiver);
    ASSERT_TRUE(server.listen(path));
    // Opened up for the test, so that only the peer check stands between the other user and us.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    const QByteArray native = QFile::encodeName(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Exit codes of the child: 0 means refused as expected, 2 means the user could not be changed,
    // 3 means the connect failed, 4 means a short send and 5 means the server answered with a
    // byte. _exit skips the atexit handlers and the stdio flushing of the copied parent process.
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            _exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, native.constData(), size_t(native.size()));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            _exit(3);
        const char line[] = "WM_DRAGNEWDOWN\n";
        // The server may already have closed the connection: that refusal is what we want to see,
        // so a broken pipe counts as refused instead of killing the child.
        const ssize_t sent = ::send(fd, line, sizeof(line) - 1, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EPIPE || errno == ECONNRESET))
            _exit(0);
        if (sent != ssize_t(sizeof(line) - 1))
            _exit(4);
        char byte;
        // The server closes the connection: read returns 0 (or fails) instead of waiting.
        _exit(::read(fd, &byte, 1) <= 0 ? 0 : 5);
    }
    int status = 0;
    // waitpid with WNOHANG is polled inside qWaitFor, so the parent's event loop keeps running and
    // the server can accept and close the child's connection; a blocking waitpid would stop the
    // server from doing either.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 5000));
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A short extra wait lets any request event the server posted arrive before the count is
    // checked.
    QTest::qWait(50);
    EXPECT_EQ(receiver.count, 0);
}

TEST_F(DragRequestServerTest, ManyIdleConnectionsDoNotLockOthersOutForEver)
{
    DragRequestServer server(&receiver);
    ASSERT_TRUE(server.listen(path));
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    // Twenty idle clients; the test expects 12 of them to be closed, which leaves 8 held open by
    // the server.
    for (int i = 0; i < 20; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(path);
        ASSERT_TRUE(idle.back()->waitForConnected(2000));
    }
    // The ones beyond the limit are closed by the server at once.
    QTest::qWait(200);
    int closed = 0;
    for (auto &socket : idle)
        closed += socket->state() != QLocalSocket::ConnectedState;
    EXPECT_EQ(closed, 12);
    // Destroying the sockets disconnects them and frees the server's places, so the next
    // connection must get through.
    idle.clear();
    QTest::qWait(50);
    send("WM_DRAGNEWDOWN\n");
    EXPECT_EQ(receiver.count, 1);
}

TEST_F(DragRequestServerTest, APeerThatTricklesBytesIsClosedAtTheConnectionsTimeLimit)
{
    DragRequestServer server(&receiver);
    // A 300 ms limit; the 20 s timeout below leaves ample room for the server to act on it.
    server.setConnectionTimeLimit(300);
    ASSERT_TRUE(server.listen(path));
    QLocalSocket client;
    client.connectToServer(path);
    ASSERT_TRUE(client.waitForConnected(2000));
    // An empty line every few ms: never idle, never a long line; only the connection's age ends it.
    int sent = 0;
    const bool closed = QTest::qWaitFor(
        [&] {
            if (client.state() != QLocalSocket::ConnectedState)
                return true;
            client.write("\n");
            client.flush();
            ++sent;
            return false;
        },
        20000);
    // sent counts writes, each one byte.
    EXPECT_TRUE(closed) << sent << " bytes sent";
    EXPECT_EQ(receiver.count, 0);
}

// ---- through the drop window ----

class DropWindowRequests : public DropWindowFixture
{
};

TEST_F(DropWindowRequests, TheLineStartsTheDirectAddressFlow)
{
    makeDrag(/*listen=*/true);
    ASSERT_TRUE(drag->requestServer()->isListening()) << drag->requestServer()->errorString().toStdString();
    QLocalSocket client;
    client.connectToServer(DragRequestServer::defaultSocketPath());
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write("WM_DRAGNEWDOWN\nWM_DRAGNEWDOWN\nsomething else\n");
    client.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return main->messages.size() == 1; }, 2000));
    EXPECT_EQ(main->messages.size(), 1);
    EXPECT_EQ(main->messages[0].wParam, 1);
    settle();
    EXPECT_EQ(main->messages.size(), 1); // two requests at once are one flow
    client.write("WM_DRAGNEWDOWN\n");
    client.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return main->messages.size() == 2; }, 2000));
    EXPECT_EQ(main->messages.size(), 2);
    drag.reset();
    EXPECT_FALSE(QFile::exists(DragRequestServer::defaultSocketPath()));
}
