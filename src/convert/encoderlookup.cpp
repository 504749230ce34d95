/*
 * Maps encoder names from the settings to libavcodec encoders and works out which encoders a set
 * of settings will need. FindEncoder tries the exact name first and then, for a few external
 * library names, the built-in encoder of the same codec; EncoderInUse reports which encoder that
 * lookup lands on. EncodersOfSettings repeats configureOutput's choices without opening anything:
 * a disc preset replaces the container and encoders, the muxer is guessed from the container or
 * the target path, and empty encoders take the muxer's default. Each needed encoder is then paired
 * with the caller's lookup result, which complete() checks.
 */
#include "encoderlookup.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Encoders named by the settings that an installation may lack, with the codec to use instead.
AVCodecID substituteCodec(const QString &name)
{
    // Reached only when no encoder has the exact name, so an installed external encoder is still
    // preferred; any other name gives AV_CODEC_ID_NONE and no substitute.
    if (name == QLatin1String("libfaac") || name == QLatin1String("libfdk_aac"))
        return AV_CODEC_ID_AAC;
    if (name == QLatin1String("libxvid"))
        return AV_CODEC_ID_MPEG4;
    if (name == QLatin1String("libx264"))
        return AV_CODEC_ID_H264;
    if (name == QLatin1String("libmp3lame"))
        return AV_CODEC_ID_MP3;
    if (name == QLatin1String("libtheora"))
        return AV_CODEC_ID_THEORA;
    return AV_CODEC_ID_NONE;
}

// Whether the engine options discard the input's video ("vn" with any value but 0).
bool dropsInputVideo(const TInputOptions &in)
{
    // The first vn line decides: a bare "vn" drops video, "vn=0" keeps it, and with no vn line
    // video is kept.
    const QStringList lines = in.EngineOptions.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = (eq < 0 ? line : line.left(eq)).trimmed();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        if (name == QLatin1String("vn"))
            return value != QLatin1String("0");
    }
    return false;
}

// The muxer's default encoder for `type`, by name: the libraries' encoder of the muxer's codec, else
// the codec's own name (which names no encoder); empty when the muxer has no such codec.
QString defaultEncoder(const AVOutputFormat *fmt, const QByteArray &path, AVMediaType type)
{
    const AVCodecID id = av_guess_codec(fmt, nullptr, path.constData(), nullptr, type);
    if (id == AV_CODEC_ID_NONE)
        return QString();
    // When no encoder for the codec is built, the codec's name is returned so that the choice
    // still names what is needed, and the caller's lookup then decides.
    if (const AVCodec *c = avcodec_find_encoder(id))
        return QString::fromLatin1(c->name);
    return QString::fromLatin1(avcodec_get_name(id));
}

EncoderChoice choose(const QString &named, const EncoderLookup &lookup)
{
    // An empty name is never passed to the lookup and gets an empty answer.
    return {named, named.isEmpty() ? QString() : lookup(named)};
}

} // namespace

const AVCodec *FindEncoder(const QString &name)
{
    if (const AVCodec *c = avcodec_find_encoder_by_name(name.toUtf8().constData()))
        return c;
    const AVCodecID id = substituteCodec(name);
    return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
}

QString EncoderInUse(const QString &name)
{
    const AVCodec *c = FindEncoder(name);
    return c ? QString::fromLatin1(c->name) : QString();
}

bool SettingsEncoders::complete() const
{
    for (const EncoderChoice &c : choices())
        if (c.used.isEmpty())
            return false;
    return true;
}

QList<EncoderChoice> SettingsEncoders::choices() const
{
    QList<EncoderChoice> out;
    if (video)
        out << videoEncoder;
    if (audio)
        out << audioEncoder;
    return out;
}

SettingsEncoders EncodersOfSettings(const TInputOptions &in, const TOutputOptions &out,
                                    const EncoderLookup &lookup)
{
    SettingsEncoders result;
    QString container = out.ContainerName;
    QString video = out.VideoEncoder;
    QString audio = out.AudioEncoder;
    if (out.DiscKind >= 1 && out.DiscKind <= 3)
        DiscPresetEncoders(out.DiscKind, container, video, audio);

    const QByteArray path = out.TargetPath.toUtf8();
    const AVOutputFormat *fmt = container.isEmpty()
                                    ? av_guess_format(nullptr, path.constData(), nullptr)
                                    : av_guess_format(container.toUtf8().constData(), nullptr, nullptr);
    if (!fmt)
        return result;
    result.muxerKnown = true;
    if (video.isEmpty())
        video = defaultEncoder(fmt, path, AVMEDIA_TYPE_VIDEO);
    if (audio.isEmpty())
        audio = defaultEncoder(fmt, path, AVMEDIA_TYPE_AUDIO);
    // Video is needed only when the input's video is kept and an encoder, named or default,
    // exists; audio is needed whenever an audio encoder exists, whatever the input holds.
    result.video = !dropsInputVideo(in) && !out.NoVideo && !video.isEmpty();
    result.audio = !audio.isEmpty();
    if (result.video)
        result.videoEncoder = choose(video, lookup);
    if (result.audio)
        result.audioEncoder = choose(audio, lookup);
    return result;
}

void DiscPresetEncoders(int discKind, QString &container, QString &video, QString &audio)
{
    static const char *const containers[] = {"vcd", "svcd", "dvd"};
    const int k = discKind - 1;
    // A DiscKind outside 1 to 3 leaves all three strings as they were.
    if (k < 0 || k > 2)
        return;
    container = QLatin1String(containers[k]);
    video = k == 0 ? QStringLiteral("mpeg1video") : QStringLiteral("mpeg2video");
    audio = k == 2 ? QStringLiteral("ac3") : QStringLiteral("mp2");
}
