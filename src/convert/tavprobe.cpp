#include "tavprobe.h"

#include "avhelpers.h"

#include <QFileInfo>

#include <atomic>

namespace {

// Whether any demuxer recognises the file's content; used to tell an unknown format from a broken
// header, which the library reports with the same code.
bool isRecognisedFormat(const QString &path)
{
    AVIOContext *pb = nullptr;
    if (avio_open(&pb, av::localUrl(path).constData(), AVIO_FLAG_READ) < 0)
        return true;
    const AVInputFormat *fmt = nullptr;
    const int ret = av_probe_input_buffer2(pb, &fmt, av::localUrl(path).constData(), nullptr, 0, 0);
    avio_closep(&pb);
    return ret >= 0 && fmt;
}

// The libraries copy the interrupt callback when they open the file, so it reads the flag through
// the context, where a task that takes the file over later can put its own.
int interruptOpenedFile(void *opaque)
{
    const auto *flag = static_cast<const std::atomic<bool> *>(static_cast<AVFormatContext *>(opaque)->opaque);
    return flag && flag->load() ? 1 : 0;
}

} // namespace

std::shared_ptr<AVFormatContext> OpenLocalMedia(const QString &path, const AVInputFormat *format,
                                                AVDictionary **options, QString &error)
{
    // A pipe or a device would hold the open (and the window that asked) for as long as nothing
    // comes, or run for ever: only files are media here.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        error = path + QStringLiteral(": Error while opening file");
        return nullptr;
    }
    AVFormatContext *ctx = avformat_alloc_context();
    if (!ctx) {
        error = path + QStringLiteral(": memory allocation error occurred");
        return nullptr;
    }
    ctx->interrupt_callback = {&interruptOpenedFile, ctx};
    int ret = avformat_open_input(&ctx, av::localUrl(path).constData(), format, options);
    if (ret < 0) {
        error = TAVProbe::OpenErrorText(path, ret);
        return nullptr;
    }
    std::shared_ptr<AVFormatContext> opened(ctx, av::InputContextDeleter());
    ret = avformat_find_stream_info(ctx, nullptr);
    if (ret < 0) {
        error = path + QStringLiteral(": could not find codec parameters");
        return nullptr;
    }
    return opened;
}

TAVProbe::TAVProbe() = default;

TAVProbe::~TAVProbe() = default;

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
    m_ctx = OpenLocalMedia(path, fmt, nullptr, m_error);
    if (!m_ctx)
        return false;
    m_duration = m_ctx->duration;
    m_size = m_ctx->pb ? avio_size(m_ctx->pb) : 0;
    if (m_size <= 0) {
        const QFileInfo fi(path);
        m_size = fi.exists() ? fi.size() : 0;
    }
    return true;
}

std::shared_ptr<AVFormatContext> TAVProbe::TakeOpenedFile()
{
    if (!m_ctx || m_taken)
        return nullptr;
    m_taken = true;
    return m_ctx;
}

void TAVProbe::CloseMedia()
{
    m_ctx.reset();
    m_taken = false;
}
