/*
 * Turns the options dialog's selections into input and output settings records. Generic choices
 * are applied first: channels, sample rate and encoders. Then a per-format row may override them,
 * set a disc preset or give the name suffix. Finally the target path is chosen as a free name
 * beside the input. The dialog's item lists live here too, so positions and texts agree with the
 * rules.
 */
#include "convertoptions.h"

#include <QFileInfo>

namespace ConvertItems {

QStringList formats()
{
    return {"VCD", "SVCD", "DVD", "3GP", "ipod", "AVI", "PSP", "WMV", "MP2", "MP3", "WAV", "WMA"};
}
QStringList norms()
{
    return {"Auto", "PAL", "NTSC"};
}
QStringList channels()
{
    return {"Auto", "Mono", "Stereo"};
}
QStringList sampleRates()
{
    return {"Auto", "8000", "11025", "22050", "44100"};
}
QStringList audioCodecs()
{
    return {"Auto", "AAC", "AC3", "FLAC", "MP3"};
}
QStringList videoCodecs()
{
    return {"Auto", "XviD", "X264"};
}

ConvertChoices defaults(int formatIndex)
{
    ConvertChoices c;
    // QStringList::value gives an empty text for a position outside the list, which leads to the
    // key ".".
    c.format = {formats().value(formatIndex), formatIndex};
    c.norm = {norms().first(), 0};
    c.channels = {channels().first(), 0};
    c.sampleRate = {sampleRates().first(), 0};
    c.audioCodec = {audioCodecs().first(), 0};
    c.videoCodec = {videoCodecs().first(), 0};
    return c;
}

} // namespace ConvertItems

QString FormatKey(const ConvertChoices &choices)
{
    return QLatin1Char('.') + choices.format.text.toLower();
}

namespace {

void applyDisc(TOutputOptions &out, int kind, const ConvertChoices &c)
{
    out.DiscKind = kind;
    // Position 0 or below is auto (0), 1 is PAL (1), and any other position is NTSC (2).
    out.DiscNorm = c.norm.index <= 0 ? 0 : (c.norm.index == 1 ? 1 : 2);
    out.DiscNormFallback = 1;
}

// Applies the first format row matching `key`; returns the row's own suffix, or an empty text when
// the row forms its suffix by rule (or no row matches).
QString applyFormatRow(const QString &key, const ConvertChoices &c, TOutputOptions &out)
{
    // Disc rows return no suffix; BuildOutputOptions forms it from the key and the norm.
    if (key == QLatin1String(".vcd")) {
        applyDisc(out, 1, c);
    } else if (key == QLatin1String(".svcd")) {
        applyDisc(out, 2, c);
    } else if (key == QLatin1String(".dvd")) {
        applyDisc(out, 3, c);
    } else if (key == QLatin1String(".3gp")) {
        // These values replace the channel count and sample rate already taken from the dialog,
        // because the row runs after them.
        out.ZovirAize = QStringLiteral("128x96");
        out.ChannelCount = 1;
        out.SampleRateHz = 8000;
        out.AudioBitsPerSecond = 7400;
        return QStringLiteral(".3gp");
    } else if (key == QLatin1String(".ipod")) {
        out.VideoEncoder = QStringLiteral("mpeg4");
        out.AudioEncoder = QStringLiteral("libfaac");
        out.ZovirAize = QStringLiteral("320x240");
        return QStringLiteral("_ipod.mp4");
    } else if (key == QLatin1String(".psp")) {
        out.ContainerName = QStringLiteral("psp");
        out.VideoEncoder = QStringLiteral("mpeg4");
        out.AudioEncoder = QStringLiteral("libfaac");
        out.VideoRate = QStringLiteral("15000/1001");
        out.SampleRateHz = 24000;
        return QStringLiteral("_psp.mp4");
    } else if (key == QLatin1String(".wmv")) {
        out.VideoEncoder = QStringLiteral("wmv2");
        out.AudioEncoder = QStringLiteral("wmav2");
        return QStringLiteral(".wmv");
    } else if (key == QLatin1String(".wma")) {
        out.AudioEncoder = QStringLiteral("wmav2");
        out.NoVideo = true;
        return QStringLiteral(".wma");
    } else if (key == QLatin1String(".flv") || key == QLatin1String(".swf")) {
        // Keeps a rate from the dialog only when it is one of 11025, 22050 or 44100; otherwise
        // 22050 is used.
        if (out.SampleRateHz != 11025 && out.SampleRateHz != 22050 && out.SampleRateHz != 44100)
            out.SampleRateHz = 22050;
    } else if (key == QLatin1String(".ogg")) {
        out.VideoEncoder = QStringLiteral("libtheora");
        out.AudioEncoder = QStringLiteral("flac");
        return QStringLiteral(".ogg");
    } else if (key == QLatin1String(".rm10")) {
        out.VideoEncoder = QStringLiteral("rv10");
        return QStringLiteral("_rv10.rm");
    } else if (key == QLatin1String(".rm20")) {
        out.VideoEncoder = QStringLiteral("rv20");
        return QStringLiteral("_rv20.rm");
    } else if (key == QLatin1String(".mkv")) {
        out.VideoEncoder = QStringLiteral("libx264");
        return QStringLiteral(".mkv");
    }
    // ".avi", ".mp2", ".mp3", ".wav", ".mp4" and unknown keys: the radio choices stand.
    return QString();
}

} // namespace

QString VideoEncoderOf(const RadioChoice &item)
{
    // Position 0 is "Auto" and leaves the encoder to the muxer's default; the text is compared
    // lower-cased, so "XviD" and "xvid" both match.
    if (item.index <= 0)
        return QString();
    const QString v = item.text.toLower();
    if (v == QLatin1String("xvid"))
        return QStringLiteral("libxvid");
    if (v == QLatin1String("x264"))
        return QStringLiteral("libx264");
    return QString();
}

QString AudioEncoderOf(const RadioChoice &item)
{
    if (item.index <= 0)
        return QString();
    const QString a = item.text.toLower();
    if (a == QLatin1String("aac"))
        return QStringLiteral("libfaac");
    if (a == QLatin1String("ac3"))
        return QStringLiteral("ac3");
    if (a == QLatin1String("flac"))
        return QStringLiteral("flac");
    if (a == QLatin1String("mp3"))
        return QStringLiteral("libmp3lame");
    return QString();
}

QString MakeTargetPath(const QString &inputPath, const QString &suffix)
{
    const QFileInfo fi(inputPath);
    QString base = inputPath;
    const QString ext = fi.suffix();
    // The extension is not stripped when the name is only a dot and the extension, as with ".mp4",
    // so the suffix is added to the whole name.
    if (!ext.isEmpty() && !fi.fileName().startsWith(QLatin1Char('.') + ext))
        base.chop(ext.size() + 1);
    // A link counts as a file even when it leads nowhere: the output is never written through
    // one, so a dangling link under the name would otherwise refuse every attempt.
    const auto taken = [](const QString &name) {
        const QFileInfo info(name);
        return info.exists() || info.isSymLink();
    };
    QString target = base + suffix;
    // For example, "/v/clip.flv" with ".avi" gives "/v/clip.avi"; if that is taken,
    // "/v/clip(1).avi", then "(2)" and so on.
    for (int n = 1; taken(target); ++n)
        target = base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + suffix;
    return target;
}

void BuildOutputOptions(const ConvertChoices &c, const QString &probeName, TOutputOptions &out)
{
    // Starts from defaults, so nothing from an earlier build carries over.
    out = TOutputOptions();
    if (c.channels.index > 0)
        out.ChannelCount = c.channels.index;
    if (c.sampleRate.index > 0) {
        bool ok = false;
        const int rate = c.sampleRate.text.trimmed().toInt(&ok, 10);
        // A text that is not a number falls back to 22050 Hz.
        out.SampleRateHz = ok ? rate : 22050;
    }
    out.VideoEncoder = VideoEncoderOf(c.videoCodec);
    out.AudioEncoder = AudioEncoderOf(c.audioCodec);
    const QString key = FormatKey(c);
    QString suffix = applyFormatRow(key, c, out);
    // 0 asks for the set-up moment as the creation time.
    out.StampTime = 0;
    // Disc keys get a suffix naming disc and norm. For example, DVD with the NTSC norm gives
    // "_dvd_ntsc.mpg".
    if (QStringLiteral(".vcd.svcd.dvd").contains(key)) {
        const char *norm = out.DiscNorm == 1 ? "_pal.mpg" : (out.DiscNorm == 2 ? "_ntsc.mpg" : "_auto.mpg");
        suffix = QLatin1Char('_') + key.mid(1) + QLatin1String(norm);
    }
    // Formats without a suffix of their own use the key, so AVI gives ".avi".
    out.NameSuffix = suffix.isEmpty() ? key : suffix;
    out.TargetPath = MakeTargetPath(probeName, out.NameSuffix);
}

void BuildInputOptions(const ConvertChoices &c, const QString &probeName, const QString &probeFormat,
                       TInputOptions &in)
{
    in = TInputOptions();
    in.SourcePath = probeName;
    in.SourceFormat = probeFormat;
    // The check is a substring test on the lower-cased format text, so the listed audio-only
    // formats such as MP3 or WAV get "vn=1" and the input's video is dropped.
    if (QStringLiteral("aac ac3 mp2 mp3 wav wma").contains(c.format.text.toLower()))
        in.EngineOptions = QStringLiteral("vn=1");
}
