#include "media.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace TestMedia {

QString folder()
{
    static std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
    return dir->path();
}

bool ffmpeg(const QStringList &args, const QString &output, QString *log)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"),
            QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args + QStringList{output});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (log)
            *log = QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

namespace {

// Inputs are generated once into the build tree and shared by every test process (ctest runs each
// case in a process of its own). The name carries a hash of the arguments, so a changed recipe makes
// a new file; a file appears under its name only when complete.
QString generated(const QString &name, const QStringList &args)
{
    const QString dir = QStringLiteral(VIREO_TEST_MEDIA_DIR);
    QDir().mkpath(dir);
    const QString key = QString::number(qHash(args.join(QLatin1Char('\x1f'))), 16);
    const QString path = dir + QLatin1Char('/') + key + QLatin1Char('-') + name;
    if (!QFileInfo::exists(path)) {
        const QString temp = dir + QStringLiteral("/tmp%1-").arg(QCoreApplication::applicationPid()) + key +
                             QLatin1Char('-') + name;
        QString log;
        if (!ffmpeg(args, temp, &log)) {
            ADD_FAILURE() << "could not generate " << name.toStdString() << ": " << log.toStdString();
            QFile::remove(temp);
        } else if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
            QFile::remove(temp);
        }
    }
    return path;
}

QStringList av(const QString &rate, double seconds, int channels, int sampleRate,
               const QString &size = QStringLiteral("176x144"))
{
    const QString d = QString::number(seconds);
    return {
        "-f",       "lavfi",
        "-i",       QStringLiteral("testsrc=size=%1:rate=%2:duration=%3").arg(size, rate, d),
        "-f",       "lavfi",
        "-i",       QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(sampleRate).arg(d),
        "-ac",      QString::number(channels),
        "-c:v",     "libx264",
        "-preset",  "ultrafast",
        "-pix_fmt", "yuv420p",
        "-c:a",     "aac",
        "-shortest"};
}

// Writes `bytes` to `path` through a temporary name, so that the file appears only when complete.
void storeWhole(const QString &path, const QByteArray &bytes)
{
    const QString temp = path + QStringLiteral(".tmp%1").arg(QCoreApplication::applicationPid());
    QFile out(temp);
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.flush())
        ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData());
    QFile::remove(temp);
}

// A 2 s MPEG-TS segment whose times start `offset` seconds after those of a segment made with 0.
QString segment(const QString &name, double offset, int channels, int sampleRate, const QString &size)
{
    return generated(name, av(QStringLiteral("25"), 2, channels, sampleRate, size) +
                               QStringList{"-output_ts_offset", QString::number(offset), "-f", "mpegts"});
}

// The files one after the other, as a download of joined parts is.
QString joined(const QString &name, const QStringList &parts)
{
    const QString path = QStringLiteral(VIREO_TEST_MEDIA_DIR) + QLatin1Char('/') +
                         QString::number(qHash(parts.join(QLatin1Char('|'))), 16) + QLatin1Char('-') + name;
    if (QFileInfo::exists(path))
        return path;
    QByteArray bytes;
    for (const QString &part : parts) {
        QFile f(part);
        if (!f.open(QIODevice::ReadOnly))
            ADD_FAILURE() << "missing part " << part.toStdString();
        bytes += f.readAll();
    }
    storeWhole(path, bytes);
    return path;
}

QString firstSegment()
{
    return segment(QStringLiteral("seg-first.ts"), 0, 2, 44100, QStringLiteral("176x144"));
}

} // namespace

QString joinedSegments()
{
    return joined(QStringLiteral("joined.ts"), {firstSegment(), segment(QStringLiteral("seg-switch.ts"), 2, 1,
                                                                        22050, QStringLiteral("320x240"))});
}

QString overlappingSegments()
{
    return joined(
        QStringLiteral("overlapping.ts"),
        {firstSegment(), segment(QStringLiteral("seg-early.ts"), 1.7, 2, 44100, QStringLiteral("176x144"))});
}

QString gappedSegments()
{
    return joined(QStringLiteral("gapped.ts"), {firstSegment(), segment(QStringLiteral("seg-late.ts"), 8, 2,
                                                                        44100, QStringLiteral("176x144"))});
}

QString rate90000()
{
    return generated(QStringLiteral("rate90000.mp4"), av(QStringLiteral("90000/3001"), 2, 2, 44100));
}

// A file made from the generated input `base` by `edit`, stored once beside it and named like a
// generated input ("key-name", the key taken from the base's). `edit` returns the new bytes, or
// nothing with the reason in `why`.
QString derived(const QString &base, const QString &name,
                const std::function<QByteArray(QByteArray bytes, std::string &why)> &edit)
{
    const QString path = QStringLiteral(VIREO_TEST_MEDIA_DIR) + QLatin1Char('/') +
                         QFileInfo(base).fileName().section(QLatin1Char('-'), 0, 0) + name;
    if (QFileInfo::exists(path))
        return path;
    QFile in(base);
    if (!in.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing " << base.toStdString();
        return path;
    }
    std::string why;
    const QByteArray bytes = edit(in.readAll(), why);
    if (bytes.isEmpty())
        ADD_FAILURE() << why;
    else
        storeWhole(path, bytes);
    return path;
}

QString farTimestamp()
{
    const QString base = generated(QStringLiteral("base.flv"),
                                   {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=4", "-f",
                                    "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=4", "-c:v",
                                    "flv1", "-c:a", "libmp3lame", "-shortest"});
    return derived(base, QStringLiteral("f-far.flv"), [](QByteArray flv, std::string &why) {
        // FLV: a 9-byte header, then tags (type, 3-byte size, 3-byte time + 1 high byte, 3-byte
        // stream id, data), each followed by its 4-byte size.
        qsizetype pos = 9 + 4;
        int videoTags = 0;
        while (pos + 11 <= flv.size()) {
            const auto byte = [&](qsizetype i) { return uint32_t(uint8_t(flv[pos + i])); };
            const uint32_t size = byte(1) << 16 | byte(2) << 8 | byte(3);
            if (byte(0) == 9 && ++videoTags == 50) {
                const uint32_t ms = 1500000000u;
                flv[pos + 4] = char(ms >> 16 & 0xff);
                flv[pos + 5] = char(ms >> 8 & 0xff);
                flv[pos + 6] = char(ms & 0xff);
                flv[pos + 7] = char(ms >> 24 & 0xff);
                return flv;
            }
            pos += 11 + size + 4;
        }
        why = "the FLV has fewer than 50 video packets";
        return QByteArray();
    });
}

QString cutAfterHeaders()
{
    const QString base =
        generated(QStringLiteral("faststart.mp4"),
                  {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=4", "-c:v", "libx264",
                   "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart"});
    return derived(base, QStringLiteral("c-cut.mp4"), [](QByteArray mp4, std::string &why) {
        // Boxes: a 4-byte size and a 4-byte type each. The index ("moov") comes first; the file
        // ends 8 bytes into the media data ("mdat"), as a download stopped there would.
        qsizetype pos = 0;
        while (pos + 8 <= mp4.size()) {
            const auto byte = [&](qsizetype i) { return uint32_t(uint8_t(mp4[pos + i])); };
            if (mp4.mid(pos + 4, 4) == "mdat")
                return mp4.left(pos + 16);
            const uint32_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
            if (size < 8)
                break;
            pos += size;
        }
        why = "the MP4 has no media data box";
        return QByteArray();
    });
}

QString shortVideo(int frames)
{
    return generated(QStringLiteral("frames%1.flv").arg(frames),
                     {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v",
                      QString::number(frames), "-c:v", "flv1"});
}

QString clip()
{
    return generated(QStringLiteral("clip.mp4"), av(QStringLiteral("25"), 2, 2, 44100));
}

QString ntscClip()
{
    return generated(QStringLiteral("ntsc.mp4"), av(QStringLiteral("30000/1001"), 1, 2, 44100));
}

QString tone()
{
    return generated(QStringLiteral("tone.mp3"),
                     {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=2", "-ac", "1",
                      "-c:a", "libmp3lame"});
}

QString surround()
{
    return generated(QStringLiteral("surround.ac3"),
                     {"-f", "lavfi", "-i",
                      "sine=frequency=300:sample_rate=44100:duration=2,aformat=channel_layouts=5.1", "-c:a",
                      "ac3"});
}

QString longClip()
{
    return generated(QStringLiteral("long.mp4"), av(QStringLiteral("25"), 20, 2, 44100));
}

QString gapVideo()
{
    return generated(QStringLiteral("gap.mp4"),
                     {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=4", "-vf",
                      "setpts=PTS+gte(T\\,2)*1000/TB", "-fps_mode", "passthrough", "-c:v", "libx264",
                      "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

QString freshFolder(const QString &name)
{
    const QString path = folder() + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QString copyInto(const QString &file, const QString &dir)
{
    // Generated inputs carry a recipe key before their name: the copy goes by the plain name.
    const QString target = dir + QLatin1Char('/') + QFileInfo(file).fileName().section(QLatin1Char('-'), 1);
    QFile::remove(target);
    QFile::copy(file, target);
    return target;
}

QJsonObject probe(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-of", "json", "-show_format", "-show_streams", file});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    for (int waited = 0; !done() && waited < timeoutMs; waited += 5) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    return done();
}

} // namespace TestMedia
