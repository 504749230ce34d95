#include "tavprobe.h"

#include "avhelpers.h"

#include <QFileInfo>

namespace {

// Whether any demuxer recognises the file's content; used to tell an unknown format from a broken
// header, which the library reports with the same code.
bool isRecognisedFormat(const QString &path)
{
    AVIOContext *pb = nullptr;
    if (avio_open(&pb, av::pathBytes(path).constData(), AVIO_FLAG_READ) < 0)
        return true;
    const AVInputFormat *fmt = nullptr;
    const int ret = av_probe_input_buffer2(pb, &fmt, av::pathBytes(path).constData(), nullptr, 0, 0);
    avio_closep(&pb);
    return ret >= 0 && fmt;
}

} // namespace

TAVProbe::TAVProbe() = default;

TAVProbe::~TAVProbe()
{
    CloseMedia();
}

QString TAVProbe::OpenErrorText(const QString &path, int code)
{
    if (code == AVERROR(ENOENT))
        return path + QStringLiteral(": no such file or directory");
    if (code == AVERROR(EIO) || code == AVERROR_EOF)
        return path +
               QStringLiteral(": I/O error occurred\r\nUsually that means that input file is truncated "
                              "and/or corrupted.");
    if (code == AVERROR(ENOMEM))
        return path + QStringLiteral(": memory allocation error occurred");
    if (code == AVERROR(EDOM))
        return path + QStringLiteral(": Incorrect image filename syntax.\r\nUse '%d' to specify the image "
                                     "number:\r\n  for img1.jpg, img2.jpg, ..., use 'img%d.jpg';\r\n  for "
                                     "img001.jpg, img002.jpg, ..., use 'img%03d.jpg'.");
    if (code == AVERROR_DEMUXER_NOT_FOUND || code == AVERROR(EILSEQ))
        return path + QStringLiteral(": Unknown format");
    if (code == AVERROR_INVALIDDATA)
        return path + (isRecognisedFormat(path) ? QStringLiteral(": Error while parsing header")
                                                : QStringLiteral(": Unknown format"));
    return path + QStringLiteral(": Error while opening file");
}

bool TAVProbe::OpenMedia(const QString &path, const QString &format)
{
    CloseMedia();
    m_name = path;
    m_format = format;
    const AVInputFormat *fmt = nullptr;
    if (!format.isEmpty()) {
        fmt = av_find_input_format(format.toUtf8().constData());
        if (!fmt) {
            m_error = QStringLiteral("Unknown input format: %1").arg(format);
            return false;
        }
    }
    AVFormatContext *ctx = nullptr;
    int ret = avformat_open_input(&ctx, av::pathBytes(path).constData(), fmt, nullptr);
    if (ret < 0) {
        m_error = OpenErrorText(path, ret);
        return false;
    }
    ret = avformat_find_stream_info(ctx, nullptr);
    if (ret < 0) {
        avformat_close_input(&ctx);
        m_error = path + QStringLiteral(": could not find codec parameters");
        return false;
    }
    m_ctx = ctx;
    return true;
}

int64_t TAVProbe::MediaDuration() const
{
    return m_ctx ? m_ctx->duration : 0;
}

int64_t TAVProbe::MediaSize() const
{
    if (!m_ctx)
        return 0;
    int64_t size = m_ctx->pb ? avio_size(m_ctx->pb) : 0;
    if (size <= 0) {
        const QFileInfo fi(m_name);
        if (fi.exists())
            size = fi.size();
    }
    return size;
}

void TAVProbe::CloseMedia()
{
    if (m_ctx)
        avformat_close_input(&m_ctx);
}
