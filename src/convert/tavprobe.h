#pragma once

#include <QString>

#include <cstdint>
#include <memory>

struct AVFormatContext;
struct AVInputFormat;
struct AVDictionary;

// Opens the local file `path` (see av::localUrl) with the demuxer `format` (null: detected) and
// `options`, and reads its stream information. Only a regular file (or a link to one) is opened,
// and nothing else through it: the libraries may open no other file or address ("file" is the only
// protocol allowed), and a playlist or list of other files (HLS, concat, DASH ...) is refused.
// Null with `error` set to the probe's failure text on failure. Reading the file can be stopped at
// any time: point the context's `opaque` at a std::atomic<bool> and set it (and set `opaque` back to
// null before the flag goes).
std::shared_ptr<AVFormatContext> OpenLocalMedia(const QString &path, const AVInputFormat *format,
                                                AVDictionary **options, QString &error);

// Opens a media file and reads its stream information (duration, size). Not thread-safe: one
// thread uses a probe at a time. Owned by its converter (TCCAVConverter::Probe), whose next
// OpenInput on the same file takes the opened file over instead of opening it again.
class TAVProbe
{
public:
    TAVProbe();
    ~TAVProbe();
    TAVProbe(const TAVProbe &) = delete;
    TAVProbe &operator=(const TAVProbe &) = delete;

    // Opens `path` (`format` empty: the container is detected, else the demuxer of that name) and
    // reads its streams. Closes a file opened before. On failure MediaError() says why.
    bool OpenMedia(const QString &path, const QString &format);
    // The path and format name as given to the last OpenMedia.
    QString MediaName() const { return m_name; }
    QString MediaFormat() const { return m_format; }
    // Duration in microseconds as the library reports it (AV_NOPTS_VALUE when unknown); 0 when closed.
    int64_t MediaDuration() const { return m_ctx ? m_duration : 0; }
    // Size in bytes as the container reports it, else the file system's size; 0 when closed.
    int64_t MediaSize() const { return m_ctx ? m_size : 0; }
    // Text of the last failed open.
    QString MediaError() const { return m_error; }
    bool IsOpen() const { return m_ctx != nullptr; }
    void CloseMedia();

    // The opened file, for one conversion task to take over: null when closed or already taken.
    // The probe keeps answering from what it read at the open and never reads the file again.
    std::shared_ptr<AVFormatContext> TakeOpenedFile();

    // The failure text of an open that failed with the library's error `code`.
    static QString OpenErrorText(const QString &path, int code);

private:
    std::shared_ptr<AVFormatContext> m_ctx;
    bool m_taken = false; // m_ctx was handed to a task
    QString m_name;
    QString m_format;
    QString m_error;
    int64_t m_duration = 0; // read at the open: a task may be reading the shared file later
    int64_t m_size = 0;
};
