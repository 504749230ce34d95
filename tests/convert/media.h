#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// Test media made with the ffmpeg tool, and checks with ffprobe. Generated inputs are shared through
// the build tree; each test process works in a temporary folder of its own.
namespace TestMedia {

// The shared folder (created on first use, removed at exit).
QString folder();
// Runs `ffmpeg -y` with `args` + output; false (with the tool's output in `log`) on failure.
bool ffmpeg(const QStringList &args, const QString &output, QString *log = nullptr);
// Generated once per run: 2 s 176x144 25 fps H.264 + stereo 44.1 kHz AAC in MP4.
QString clip();
// 1 s 176x144 at 30000/1001 fps with audio.
QString ntscClip();
// 2 s mono 22.05 kHz MP3 without video.
QString tone();
// 2 s 5.1 44.1 kHz AC-3 without video.
QString surround();
// 20 s 176x144 25 fps with audio, for runs long enough to pause or remove.
QString longClip();
// 4 s of 176x144 25 fps video without sound whose second half starts 1000 s late, as a damaged
// or badly joined download can: converting it means filling the gap with copies of one frame.
QString gapVideo();
// Inputs as downloads come when segments are joined or damaged, each about 4 s with video and sound:
// Two MPEG-TS segments joined, the second 320x240 with 22.05 kHz mono sound (the first 176x144,
// 44.1 kHz stereo), times continuing.
QString joinedSegments();
// Two segments joined whose second starts 0.3 s before the first ends.
QString overlappingSegments();
// Two segments joined with 6 s missing between them.
QString gappedSegments();
// 2 s at 90000/3001 frames per second.
QString rate90000();
// 4 s of FLV whose 50th video packet is stamped 1.5 million seconds (damaged).
QString farTimestamp();
// 4 s of video without sound as MP4 with its index first, cut off just after the index: the stream
// is known, but not one frame is there.
QString cutAfterHeaders();
// A video of `frames` pictures without sound (176x144, 25 fps) as FLV, which gives its frames no
// duration.
QString shortVideo(int frames);
// A fresh empty folder under folder().
QString freshFolder(const QString &name);
// Copies a generated input into `dir` under its plain name ("clip.mp4"); the copy's path.
QString copyInto(const QString &file, const QString &dir);
// ffprobe -show_format -show_streams as JSON; empty object when ffprobe fails.
QJsonObject probe(const QString &file);
// Processes events until `done` or `timeoutMs`; returns `done()`.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000);

} // namespace TestMedia
