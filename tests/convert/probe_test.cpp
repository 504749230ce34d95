/*
 * Tests TAVProbe against generated media. A good clip must report its name, size and duration, and
 * a closed probe must open again with a forced demuxer. Each BadInput row builds one kind of bad
 * path in a fresh folder. The row then expects OpenMedia to fail with its exact error text and
 * leave the probe closed.
 */
#include "media.h"
#include "tavprobe.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(Probe, ReadsDurationAndSize)
{
    const QString clip = TestMedia::clip();
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenMedia(clip, QString())) << probe.MediaError().toStdString();
    EXPECT_EQ(probe.MediaName(), clip);
    EXPECT_EQ(probe.MediaFormat(), QString());
    // The clip lasts 2 s, so a duration near 2e6 means microseconds, within 0.1 s.
    EXPECT_NEAR(double(probe.MediaDuration()), 2e6, 1e5);
    EXPECT_EQ(probe.MediaSize(), QFileInfo(clip).size());
    probe.CloseMedia();
    EXPECT_FALSE(probe.IsOpen());
    // A closed probe opens again, here with a forced demuxer.
    ASSERT_TRUE(probe.OpenMedia(TestMedia::tone(), QStringLiteral("mp3")));
    EXPECT_EQ(probe.MediaFormat(), QStringLiteral("mp3"));
    EXPECT_NEAR(double(probe.MediaDuration()), 2e6, 1.5e5);
}

struct BadInput
{
    const char *name;
    QByteArray (*content)(); // nullptr: the file does not exist
    const char *format;
    const char *error; // %1: the path
    const char *fileName;
    bool fifo = false; // a named pipe nobody writes to: opening it would wait for ever
};

// Bytes no demuxer recognises: the start of a program file (plain text would not do: FFmpeg reads
// text as ANSI art).
QByteArray noiseContent()
{
    // The literal is split so the hex escape ends before the "E". Seven bytes plus 4089 zeros make
    // 4096 bytes.
    return QByteArray("\x7f"
                      "ELF\x02\x01\x01",
                      7) +
           QByteArray(4089, '\0');
}

QByteArray truncatedMp4()
{
    QFile f(TestMedia::clip());
    f.open(QIODevice::ReadOnly);
    // Keeping only the first third cuts the MP4 short, which the TruncatedMp4 row expects to fail
    // while parsing the header.
    return f.read(f.size() / 3);
}

QByteArray emptyContent()
{
    return {};
}

class ProbeErrorTest : public ::testing::TestWithParam<BadInput>
{
};

TEST_P(ProbeErrorTest, GivesTheFailureText)
{
    const BadInput &b = GetParam();
    // freshFolder empties "badprobe" first, so no earlier row's file is left under this path.
    const QString dir = TestMedia::freshFolder(QStringLiteral("badprobe"));
    const QString path = dir + QLatin1Char('/') + QLatin1String(b.fileName);
    // With neither a pipe nor content the path stays absent, which is the Missing row.
    if (b.fifo) {
        ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (b.content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b.content());
    }
    TAVProbe probe;
    EXPECT_FALSE(probe.OpenMedia(path, QLatin1String(b.format)));
    // Every "%1" in the row's text is replaced by the full path.
    EXPECT_EQ(probe.MediaError(), QString::fromLatin1(b.error).replace(QLatin1String("%1"), path));
    EXPECT_FALSE(probe.IsOpen());
}

// An empty format forces no demuxer. Only the UnknownForcedFormat row's text leaves out the path.
const BadInput badInputs[] = {
    {"Missing", nullptr, "", "%1: no such file or directory", "input.mp4"},
    {"Noise", &noiseContent, "", "%1: Unknown format", "notes.bin"},
    {"Empty", &emptyContent, "", "%1: Unknown format", "empty.bin"},
    {"TruncatedMp4", &truncatedMp4, "", "%1: Error while parsing header", "input.mp4"},
    {"UnknownForcedFormat", &noiseContent, "nosuchformat", "Unknown input format: nosuchformat", "notes.bin"},
    {"NamedPipe", nullptr, "", "%1: Error while opening file", "pipe.flv", true},
};

// Each case is named after its row, such as Inputs/ProbeErrorTest.GivesTheFailureText/Missing.
INSTANTIATE_TEST_SUITE_P(Inputs, ProbeErrorTest, ::testing::ValuesIn(badInputs),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
