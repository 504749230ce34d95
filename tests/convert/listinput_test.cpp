// A downloaded file that is a playlist or a list of other files (HLS, ffconcat) must not have the
// libraries open the addresses or files it names: probe and conversion refuse it before anything
// is read through it.
#include "convertoptions.h"
#include "media.h"
#include "tavprobe.h"
#include "tccavconverter.h"
#include "testwebserver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One list-like input: its file name in the folder, an optional forced demuxer, and the demuxer
// the refusal message must name.
struct ListInput
{
    const char *name;
    const char *fileName;
    const char *format;  // forced demuxer, "" to detect
    const char *demuxer; // named in the refusal
    // The file's content; `server` is the test server, `elsewhere` a playable file outside the folder.
    QByteArray (*content)(const TestWebServer &server, const QString &elsewhere);
};

void PrintTo(const ListInput &c, std::ostream *os)
{
    *os << c.name;
}

// Wraps one segment line in a minimal single-segment HLS media playlist closed by an end marker.
QByteArray hlsPlaylist(const QByteArray &segment)
{
    return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:4.0,\n" +
           segment + "\n#EXT-X-ENDLIST\n";
}

const ListInput listInputs[] = {
    {"HlsNamingAnAddress", "playlist.m3u8", "", "hls",
     [](const TestWebServer &server, const QString &) {
         return hlsPlaylist(server.url(QStringLiteral("/files/segment.ts")).toUtf8());
     }},
    {"HlsNamingAFileElsewhere", "playlist.m3u8", "", "hls",
     [](const TestWebServer &, const QString &elsewhere) {
         // The segment is a local path in another folder, encoded for the file system, so the
         // refusal cannot rest on the entry being an address.
         return hlsPlaylist(QFile::encodeName(elsewhere));
     }},
    {"HlsVariantsNamingAnAddress", "master.m3u8", "", "hls",
     [](const TestWebServer &server, const QString &) {
         return "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\n" +
                server.url(QStringLiteral("/files/variant.m3u8")).toUtf8() + "\n";
     }},
    {"ConcatNamingASystemFile", "list.ffconcat", "", "concat",
     [](const TestWebServer &, const QString &) {
         return QByteArray("ffconcat version 1.0\nfile /etc/passwd\n");
     }},
    {"ConcatNamingAnAddress", "video.mp4", "", "concat",
     [](const TestWebServer &server, const QString &) {
         // Named "video.mp4", so the list must be recognised by its content, not its extension.
         return "ffconcat version 1.0\nfile " + server.url(QStringLiteral("/files/part.ts")).toUtf8() + "\n";
     }},
    // Recognised only past the first few kilobytes: the library's whitelist refuses it.
    {"DashManifestPastTheFirstBytes", "video.mpd", "", "dash",
     [](const TestWebServer &server, const QString &) {
         return "<?xml version=\"1.0\"?>\n<!-- " + QByteArray(8192, 'x') +
                " -->\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
                "mediaPresentationDuration=\"PT4S\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\">"
                "<BaseURL>" +
                server.url(QStringLiteral("/files/")).toUtf8() +
                "</BaseURL><Period><AdaptationSet mimeType=\"video/mp4\"><Representation id=\"1\" "
                "bandwidth=\"100000\"><BaseURL>video.mp4</BaseURL></Representation></AdaptationSet>"
                "</Period></MPD>\n";
     }},
    {"ForcedPlaylistDemuxer", "video.mp4", "hls", "hls",
     [](const TestWebServer &server, const QString &) {
         // The content is a playlist and "hls" is also forced; the same refusal is expected as
         // when the demuxer is detected.
         return hlsPlaylist(server.url(QStringLiteral("/files/segment.ts")).toUtf8());
     }},
};

class ListInputTest : public ::testing::TestWithParam<ListInput>
{
protected:
    // One server serves the whole suite, created before the first case and destroyed after the
    // last; each case clears its log.
    static void SetUpTestSuite() { s_server = std::make_unique<TestWebServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    static std::unique_ptr<TestWebServer> s_server;
};

std::unique_ptr<TestWebServer> ListInputTest::s_server;

TEST_P(ListInputTest, IsRefusedWithoutOpeningWhatItNames)
{
    const ListInput &c = GetParam();
    const QString dir = TestMedia::freshFolder(QStringLiteral("list_") + QLatin1String(c.name));
    const QString other = TestMedia::freshFolder(QStringLiteral("list_other_") + QLatin1String(c.name));
    // A real playable copy outside the list's folder, so a list that names it could actually be
    // opened.
    const QString elsewhere = TestMedia::copyInto(TestMedia::joinedSegments(), other);
    const QString path = dir + QLatin1Char('/') + QLatin1String(c.fileName);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content(*s_server, elsewhere));
    }
    // Clearing here means only requests made by the probe and the converter below are counted.
    s_server->clearLog();
    const QString expected =
        path + QStringLiteral(": Not a media file but a list of other files or addresses "
                              "(%1); it is not opened")
                   .arg(QLatin1String(c.demuxer));

    TAVProbe probe;
    EXPECT_FALSE(probe.OpenMedia(path, QLatin1String(c.format)));
    EXPECT_EQ(probe.MediaError(), expected);

    TCCAVConverter conv;
    TInputOptions in;
    in.SourceFormat = QLatin1String(c.format);
    // The converter takes the forced format through TInputOptions::SourceFormat, the probe as its
    // second argument; both must fail with the same text.
    EXPECT_EQ(conv.OpenInput(path, in), -1);
    EXPECT_EQ(conv.ErrorText(), expected);

    // No request and a single file in the folder show the refusal came before anything the list
    // names was fetched or any output was created.
    EXPECT_EQ(s_server->requestLog().size(), 0) << "the test server was asked for what the list names";
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 1) << "nothing is written beside the list";
}

INSTANTIATE_TEST_SUITE_P(Inputs, ListInputTest, ::testing::ValuesIn(listInputs),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
