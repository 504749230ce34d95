#pragma once

#include <QString>

#include <cstdint>

struct AVFormatContext;

// Opens a media file and reads its stream information (duration, size). Not thread-safe: one
// thread uses a probe at a time. Owned by its converter (TCCAVConverter::Probe).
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
    int64_t MediaDuration() const;
    // Size in bytes as the container reports it, else the file system's size; 0 when closed.
    int64_t MediaSize() const;
    // Text of the last failed open.
    QString MediaError() const { return m_error; }
    bool IsOpen() const { return m_ctx != nullptr; }
    void CloseMedia();

    // The failure text of an open that failed with the library's error `code`.
    static QString OpenErrorText(const QString &path, int code);

private:
    AVFormatContext *m_ctx = nullptr;
    QString m_name;
    QString m_format;
    QString m_error;
};
