#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// The settings records of one conversion and the rules that build them from the choices of the
// conversion options dialog. Everything here is a pure function of the selected item texts and
// positions (plus, for the output name, which files already exist), so the dialog, vireo-cli and
// the tests share one implementation.

// Input settings of one conversion task.
struct TInputOptions
{
    QString SourcePath;       // full path of the input file
    QString SourceFormat;     // demuxer to force; empty: detected from the file
    QString EngineOptions;    // name=value lines in the FFmpeg tool's vocabulary; "vn=1" drops input video
    int32_t InputLimit1 = -1; // further engine input limits; never set by this program, ignored
    int32_t InputLimit2 = -1;

    bool operator==(const TInputOptions &) const = default;
};

// Output settings of one conversion task. Not-set values mean "the library's default" (see each
// member).
struct TOutputOptions
{
    QString TargetPath;              // full path of the output file
    QString NameSuffix;              // suffix appended to the input's base name (the engine ignores it)
    QString ContainerName;           // muxer to force ("f"); empty: deduced from TargetPath's extension
    QString AudioEncoder;            // libavcodec encoder name ("acodec"); empty: the muxer's default
    int32_t ChannelCount = -1;       // "ac"; not positive: the input's channel count
    int32_t SampleRateHz = -1;       // "ar"; not positive: the input's sample rate
    int32_t AudioBitsPerSecond = -1; // "ab", bit/s; not positive: the encoder's default
    QString VideoEncoder;            // libavcodec encoder name ("vcodec"); empty: the muxer's default
    bool NoVideo = false;            // "vn": no video stream in the output
    QString VideoRate;               // "r", a rational text such as "15000/1001"; empty: the input's rate
    QString ZovirAize;               // "s", "WIDTHxHEIGHT"; empty: the input's frame size
    double StampTime = -1.0;         // creation time: < 0 none, 0 set-up moment, > 0 local date-time
                                     // in days since 1899-12-30
    QString TitleText;               // title metadata, at most 512 characters; empty: none
    int32_t DiscKind = 0;            // 0 none, 1 vcd, 2 svcd, 3 dvd: preset applied after everything else
    int32_t DiscNorm = 0;            // 0 auto, 1 pal, 2 ntsc
    int32_t DiscNormFallback = 1;    // norm when auto detection fails: 1 pal, other ntsc

    bool operator==(const TOutputOptions &) const = default;
};

// One radio group's selection: the item's (possibly translated) text and its position from 0.
struct RadioChoice
{
    QString text;
    int index = 0;
};

// The selections of the conversion options dialog.
struct ConvertChoices
{
    RadioChoice format;     // rg_formats
    RadioChoice norm;       // rgNorm
    RadioChoice channels;   // rgAudioChannels
    RadioChoice sampleRate; // rgAudioSampleRate
    RadioChoice audioCodec; // rgAudioCodec
    RadioChoice videoCodec; // rgVideoCodec
};

namespace ConvertItems {
// The dialog's untranslated item lists, in order.
QStringList formats();
QStringList norms();
QStringList channels();
QStringList sampleRates();
QStringList audioCodecs();
QStringList videoCodecs();
// Choices with every group on its first item except the format, chosen by position.
ConvertChoices defaults(int formatIndex = 0);
} // namespace ConvertItems

// "." + the lower-cased text of the selected format item, e.g. ".vcd".
QString FormatKey(const ConvertChoices &choices);

// The encoder a "Video Encoder" / "Audio Encoder" item asks for ("XviD" gives "libxvid", "AAC"
// "libfaac"); empty for the first item ("Auto") and for texts that name no encoder.
QString VideoEncoderOf(const RadioChoice &item);
QString AudioEncoderOf(const RadioChoice &item);

// The output settings for the choices; `probeName` is the path the probe opened (the output lands
// beside it). Looks at the file system only to avoid names of existing files.
void BuildOutputOptions(const ConvertChoices &choices, const QString &probeName, TOutputOptions &out);

// The input settings for the choices; `probeFormat` is the format name the probe was opened with.
void BuildInputOptions(const ConvertChoices &choices, const QString &probeName, const QString &probeFormat,
                       TInputOptions &in);

// base + suffix, or base + "(n)" + suffix with the first n >= 1 naming no existing file (a link,
// even a dangling one, counts as existing), where base is `inputPath` without its extension.
QString MakeTargetPath(const QString &inputPath, const QString &suffix);
