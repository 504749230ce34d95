#include "tavprobe.h"

#include "avhelpers.h"

extern "C" {
#include <libavutil/avstring.h>
}

#include <QFileInfo>

#include <atomic>

namespace {

// Demuxers that open further files or addresses named inside the file they read (playlists, lists
// of files, session descriptions). A local input is one file: read through one of these, a
// downloaded file could have the program read any other file or reach any address.
constexpr const char *ListDemuxers[] = {"hls", "concat", "dash", "imf", "sdp", "rtp", "rtsp", "sap"};

bool isListDemuxer(const AVInputFormat *format)
{
    for (const char *name : ListDemuxers) {
        if (av_match_name(name, format->name))
            return true;
    }
    return false;
}

// Every demuxer of the library but those that open other files or addresses, as a list for the
// context's "format_whitelist".
const QByteArray &mediaDemuxers()
{
    static const QByteArray names = [] {
        QByteArray list;
        void *it = nullptr;
        while (const AVInputFormat *f = av_demuxer_iterate(&it)) {
            if (isListDemuxer(f))
                continue;
            if (!list.isEmpty())
                list += ',';
            list += f->name;
        }
        return list;
    }();
    return names;
}

// The demuxer that the first `bytes` bytes of the file suggest (the list demuxers recognise their
// text at its start), or null.
const AVInputFormat *guessFormat(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QByteArray head = file.read(bytes);
    const int size = int(head.size());
    head.append(QByteArray(AVPROBE_PADDING_SIZE, '\0'));
    const QByteArray url = av::localUrl(path);
    AVProbeData probe = {};
    probe.filename = url.constData();
    probe.buf = reinterpret_cast<unsigned char *>(head.data());
    probe.buf_size = size;
    int score = 0;
    return av_probe_input_format3(&probe, 1, &score);
}

QString refusedListText(const QString &path, const AVInputFormat *format)
{
    return path +
           QStringLiteral(": Not a media file but a list of other files or addresses (%1); it is not opened")
               .arg(QString::fromLatin1(format->name));
}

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
    // Refused before the library reads the file; the whitelists below are what holds.
    const AVInputFormat *guessed = format ? format : guessFormat(path, 4096);
    if (guessed && isListDemuxer(guessed)) {
        error = refusedListText(path, guessed);
        return nullptr;
    }
    AVFormatContext *ctx = avformat_alloc_context();
    if (!ctx) {
        error = path + QStringLiteral(": memory allocation error occurred");
        return nullptr;
    }
    ctx->interrupt_callback = {&interruptOpenedFile, ctx};
    // The file itself is all a demuxer may open, and only demuxers that read media from that file
    // are used; options given with the input do not widen either.
    ctx->protocol_whitelist = av_strdup("file");
    ctx->format_whitelist = av_strdup(mediaDemuxers().constData());
    if (!ctx->protocol_whitelist || !ctx->format_whitelist) {
        avformat_free_context(ctx);
        error = path + QStringLiteral(": memory allocation error occurred");
        return nullptr;
    }
    if (options) {
        for (const char *key : {"protocol_whitelist", "protocol_blacklist", "format_whitelist"})
            av_dict_set(options, key, nullptr, 0);
    }
    int ret = avformat_open_input(&ctx, av::localUrl(path).constData(), format, options);
    if (ret < 0) {
        // A list recognised only further into the file is refused by the whitelist as an invalid
        // argument: say why.
        const AVInputFormat *detected =
            ret == AVERROR(EINVAL) && !format ? guessFormat(path, 1 << 20) : nullptr;
        error = detected && isListDemuxer(detected) ? refusedListText(path, detected)
                                                    : TAVProbe::OpenErrorText(path, ret);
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
