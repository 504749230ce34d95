// Real conversions of short generated clips, checked with ffprobe.
#include "convertoptions.h"
#include "media.h"
#include "messagerecorder.h"
#include "tconjob.h"
#include "windowmessage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

enum Format { VCD, SVCD, DVD, GP3, IPOD, AVI, PSP, WMV, MP2, MP3, WAV, WMA };
// Picks one of TestMedia's generated inputs through inputFile.
enum Input { Clip, NtscClip, Tone, Surround };

// One row of the table below: what the dialog is set to, and what ffprobe must find in the output.
struct ConversionCase
{
    const char *name;
    int format;
    // Replaces the text given for format while keeping its index. The Key rows pass AVI's index
    // with texts such as "FLV" and expect that container.
    const char *formatText; // nullptr: the item's own text
    // Indexes into the ConvertItems lists of norms, channels, sample rates, audio codecs and video
    // codecs.
    int norm, channels, rate, acodec, vcodec;
    Input input;
    // Matched as a substring, since ffprobe can give one format several comma-separated names,
    // such as "mov,mp4,m4a,3gp,3g2,mj2".
    const char *container; // part of ffprobe's format_name
    const char *video;     // codec name, "" for no video stream
    int width, height;
    const char *frameRate; // r_frame_rate
    const char *audio;     // codec name
    int sampleRate, channelCount;
    // False only for KeySwf, whose duration is not compared.
    bool checkDuration;
    // Disc outputs only: display aspect ratio, the video's (maximum) bit rate and buffer size as the
    // stream declares them (0: MPEG-1 declares no buffer size that ffprobe shows), the audio bit rate.
    const char *displayAspect = nullptr;
    int64_t videoBitRate = 0;
    // For example 1835008 for SVCD and DVD, while the VCD rows give 0.
    int64_t videoBufferSize = 0;
    int64_t audioBitRate = 0;
};

void PrintTo(const ConversionCase &c, std::ostream *os)
{
    *os << c.name;
}

using EndCatcher = MessageRecorder<WindowMessage::WM_CONVERTJOBEND>;

// Returns an empty string for a value outside the enum.
QString inputFile(Input input)
{
    switch (input) {
    case Clip:
        return TestMedia::clip();
    case NtscClip:
        return TestMedia::ntscClip();
    case Tone:
        return TestMedia::tone();
    case Surround:
        return TestMedia::surround();
    }
    return {};
}

ConvertChoices choicesOf(const ConversionCase &c)
{
    ConvertChoices ch;
    // Each choice is a text and index pair. The text comes from the matching ConvertItems list at
    // that index, except where a formatText is given.
    ch.format = {c.formatText ? QLatin1String(c.formatText) : ConvertItems::formats().value(c.format),
                 c.format};
    ch.norm = {ConvertItems::norms().value(c.norm), c.norm};
    ch.channels = {ConvertItems::channels().value(c.channels), c.channels};
    ch.sampleRate = {ConvertItems::sampleRates().value(c.rate), c.rate};
    ch.audioCodec = {ConvertItems::audioCodecs().value(c.acodec), c.acodec};
    ch.videoCodec = {ConvertItems::videoCodecs().value(c.vcodec), c.vcodec};
    return ch;
}

// Returns the first stream of that type, or an empty object. The test reads codec_name from an
// empty object as an empty string, which matches "" for "no video".
QJsonObject streamOf(const QJsonObject &info, const char *type)
{
    for (const QJsonValue &v : info.value(QStringLiteral("streams")).toArray())
        if (v.toObject().value(QStringLiteral("codec_type")).toString() == QLatin1String(type))
            return v.toObject();
    return {};
}

// The coded picture buffer properties a video stream declares (MPEG-2: the bit rate in its header
// is the maximum), as ffprobe shows them.
QJsonObject bufferProperties(const QJsonObject &video)
{
    for (const QJsonValue &v : video.value(QStringLiteral("side_data_list")).toArray())
        if (v.toObject().value(QStringLiteral("side_data_type")).toString() ==
            QLatin1String("CPB properties"))
            return v.toObject();
    return {};
}

int64_t number(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // ffprobe writes some numbers as strings, such as a bit_rate of "224000", and others as JSON
    // numbers. Both come out as integers, and a missing key gives 0.
    return v.isString() ? v.toString().toLongLong() : qint64(v.toDouble());
}

double durationOf(const QJsonObject &info)
{
    // A duration string such as "2.000000" becomes 2.0, and a missing field gives 0.
    return info.value(QStringLiteral("format"))
        .toObject()
        .value(QStringLiteral("duration"))
        .toString()
        .toDouble();
}

class ConversionTest : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P(ConversionTest, ProducesTheRequestedStreams)
{
    const ConversionCase &c = GetParam();
    const QString dir = TestMedia::freshFolder(QStringLiteral("conv_") + QLatin1String(c.name));
    const QString input = TestMedia::copyInto(inputFile(c.input), dir);

    EndCatcher end;
    TConJob job(&end, 7);
    TCCAVConverter &conv = job.Converter();
    // The codec libraries are loaded before the probe opens the input; a failure stops the case
    // with the converter's text.
    ASSERT_TRUE(conv.LoadCodecLibraries()) << conv.ErrorText().toStdString();
    ASSERT_TRUE(conv.Probe().OpenMedia(input, QString())) << conv.Probe().MediaError().toStdString();
    const ConvertChoices choices = choicesOf(c);
    // The output options are built first, from the same choices and the probe's media name.
    BuildOutputOptions(choices, conv.Probe().MediaName(), job.Output);
    BuildInputOptions(choices, conv.Probe().MediaName(), conv.Probe().MediaFormat(), job.Input);
    // As the window does: the probe is closed after the job was set up (its file is taken over).
    job.TaskIndex = conv.OpenInput(job.Input.SourcePath, job.Input);
    ASSERT_EQ(job.TaskIndex, 0) << conv.ErrorText().toStdString();
    ASSERT_TRUE(conv.ConfigureOutput(job.TaskIndex, job.Output.TargetPath, job.Output))
        << conv.ErrorText().toStdString();
    // Closed only after both OpenInput and ConfigureOutput, as the comment above describes.
    conv.Probe().CloseMedia();
    EXPECT_TRUE(QFileInfo::exists(job.Output.TargetPath)) << "the output is created when it is set up";
    QString warning;
    // Keeps the warning text, so a failed end can show why it failed.
    job.OnWarning = [&](const QString &, const QString &text) { warning = text; };
    job.Start();
    ASSERT_TRUE(TestMedia::waitFor([&] { return end.count > 0; }, 120000));
    // lParam must be 0 before any stream is checked, and the warning text explains a non-zero
    // value.
    ASSERT_EQ(end.lParam, 0) << warning.toStdString();
    // 7 is the id given to the job's constructor.
    EXPECT_EQ(end.wParam, 7);
    EXPECT_EQ(job.State(), TConJobState::Done);

    const QJsonObject info = TestMedia::probe(job.Output.TargetPath);
    ASSERT_FALSE(info.isEmpty()) << "ffprobe cannot read " << job.Output.TargetPath.toStdString();
    const QJsonObject format = info.value(QStringLiteral("format")).toObject();
    EXPECT_TRUE(format.value(QStringLiteral("format_name")).toString().contains(QLatin1String(c.container)))
        << format.value(QStringLiteral("format_name")).toString().toStdString();

    const QJsonObject video = streamOf(info, "video");
    // An empty video name means the output must have no video stream.
    if (*c.video) {
        EXPECT_EQ(video.value(QStringLiteral("codec_name")).toString(), QLatin1String(c.video));
        EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), c.width);
        EXPECT_EQ(video.value(QStringLiteral("height")).toInt(), c.height);
        EXPECT_EQ(video.value(QStringLiteral("r_frame_rate")).toString(), QLatin1String(c.frameRate));
    } else {
        EXPECT_TRUE(video.isEmpty()) << "unexpected video stream";
    }
    const QJsonObject audio = streamOf(info, "audio");
    EXPECT_EQ(audio.value(QStringLiteral("codec_name")).toString(), QLatin1String(c.audio));
    EXPECT_EQ(audio.value(QStringLiteral("sample_rate")).toString().toInt(), c.sampleRate);
    EXPECT_EQ(audio.value(QStringLiteral("channels")).toInt(), c.channelCount);
    if (c.displayAspect) {
        EXPECT_EQ(video.value(QStringLiteral("display_aspect_ratio")).toString(),
                  QLatin1String(c.displayAspect));
        const QJsonObject cpb = bufferProperties(video);
        // Uses the stream's own bit_rate if ffprobe shows one, else the maximum from the CPB
        // properties. For example, DvdPal expects 9000000 and VcdAutoPal 1150000.
        const int64_t declared = video.contains(QStringLiteral("bit_rate")) ? number(video, "bit_rate")
                                                                            : number(cpb, "max_bitrate");
        EXPECT_EQ(declared, c.videoBitRate);
        // Skipped for 0, as in the VCD rows, whose MPEG-1 stream shows no buffer size.
        if (c.videoBufferSize) {
            EXPECT_EQ(number(cpb, "buffer_size"), c.videoBufferSize);
        }
        // For example 224000 for the mp2 audio of VCD and SVCD, and 448000 for the ac3 audio of
        // DVD.
        EXPECT_EQ(number(audio, "bit_rate"), c.audioBitRate);
    }
    if (c.checkDuration) {
        // The NTSC clip lasts 1 s, and every other input lasts 2 s.
        const double expected = c.input == NtscClip ? 1.0 : 2.0;
        EXPECT_NEAR(format.value(QStringLiteral("duration")).toString().toDouble(), expected,
                    0.25); // MP3 in AVI at 8 kHz reads 0.23 s long, as the FFmpeg tool's output does
    }
}

// clang-format off
const ConversionCase conversionCases[] = {
    // name              format text    norm ch rate ac vc input     container  video         w    h    rate          audio        Hz  ch  duration  disc: aspect, video bit rate, buffer, audio bit rate
    {"VcdAutoPal",       VCD,  nullptr, 0,   0, 0,   0, 0, Clip,     "mpeg",    "mpeg1video", 352, 288, "25/1",       "mp2",      44100, 2, true, "1958:1467", 1150000, 0, 224000},
    {"VcdAutoNtsc",      VCD,  nullptr, 0,   0, 0,   0, 0, NtscClip, "mpeg",    "mpeg1video", 352, 240, "30000/1001", "mp2",      44100, 2, true, "880:657", 1150000, 0, 224000},
    {"SvcdPal",          SVCD, nullptr, 1,   0, 0,   0, 0, Clip,     "mpeg",    "mpeg2video", 480, 576, "25/1",       "mp2",      44100, 2, true, "4:3", 2516000, 1835008, 224000},
    {"SvcdNtscMono",     SVCD, nullptr, 2,   1, 0,   0, 0, Clip,     "mpeg",    "mpeg2video", 480, 480, "30000/1001", "mp2",      44100, 2, true, "4:3", 2516000, 1835008, 224000},
    {"DvdPal",           DVD,  nullptr, 1,   0, 0,   0, 0, Clip,     "mpeg",    "mpeg2video", 720, 576, "25/1",       "ac3",      48000, 2, true, "16:9", 9000000, 1835008, 448000},
    {"DvdNtsc",          DVD,  nullptr, 2,   0, 0,   0, 0, Clip,     "mpeg",    "mpeg2video", 720, 480, "30000/1001", "ac3",      48000, 2, true, "16:9", 9000000, 1835008, 448000},
    {"ThreeGpStereo",    GP3,  nullptr, 0,   2, 0,   0, 0, Clip,     "3gp",     "h263",       128, 96,  "25/1",       "amr_nb",   8000,  1, true},
    {"Ipod",             IPOD, nullptr, 0,   0, 0,   0, 0, Clip,     "mp4",     "mpeg4",      320, 240, "25/1",       "aac",      44100, 2, true},
    {"AviAuto",          AVI,  nullptr, 0,   0, 0,   0, 0, Clip,     "avi",     "mpeg4",      176, 144, "25/1",       "mp3",      44100, 2, true},
    {"AviXvidAc3Mono",   AVI,  nullptr, 0,   1, 4,   2, 1, Clip,     "avi",     "mpeg4",      176, 144, "25/1",       "ac3",      44100, 1, true},
    {"AviX264Aac11025",  AVI,  nullptr, 0,   2, 2,   1, 2, Clip,     "avi",     "h264",       176, 144, "25/1",       "aac",      11025, 2, true},
    {"AviMp3At8000",     AVI,  nullptr, 0,   0, 1,   4, 0, Clip,     "avi",     "mpeg4",      176, 144, "25/1",       "mp3",      8000,  2, true},
    {"Psp",              PSP,  nullptr, 0,   0, 1,   4, 0, Clip,     "mp4",     "mpeg4",      176, 144, "15000/1001", "aac",      24000, 2, true},
    {"Wmv",              WMV,  nullptr, 0,   0, 0,   0, 0, Clip,     "asf",     "wmv2",       176, 144, "25/1",       "wmav2",    44100, 2, true},
    {"Mp2",              MP2,  nullptr, 0,   0, 0,   0, 0, Clip,     "mp3",     "",           0,   0,   "",           "mp2",      44100, 2, true},
    {"Mp3MonoAt22050",   MP3,  nullptr, 0,   1, 3,   0, 0, Clip,     "mp3",     "",           0,   0,   "",           "mp3",      22050, 1, true},
    {"Mp3FromAudioOnly", MP3,  nullptr, 0,   2, 0,   0, 0, Tone,     "mp3",     "",           0,   0,   "",           "mp3",      22050, 2, true},
    {"Mp2FromSurround",  MP2,  nullptr, 0,   0, 0,   0, 0, Surround, "mp3",     "",           0,   0,   "",           "mp2",      44100, 2, true},
    {"AviFromSurround",  AVI,  nullptr, 0,   0, 0,   0, 0, Surround, "avi",     "",           0,   0,   "",           "mp3",      44100, 2, true},
    {"Wav8000",          WAV,  nullptr, 0,   0, 1,   0, 0, Clip,     "wav",     "",           0,   0,   "",           "pcm_s16le", 8000, 2, true},
    {"Wma",              WMA,  nullptr, 0,   0, 0,   0, 0, Clip,     "asf",     "",           0,   0,   "",           "wmav2",    44100, 2, true},
    {"KeyFlv",           AVI,  "FLV",   0,   0, 0,   0, 0, Clip,     "flv",     "flv1",       176, 144, "25/1",       "mp3",      22050, 2, true},
    {"KeySwf",           AVI,  "swf",   0,   1, 4,   0, 0, Clip,     "swf",     "flv1",       176, 144, "25/1",       "mp3",      44100, 1, false},
    {"KeyOgg",           AVI,  "ogg",   0,   0, 0,   0, 0, Clip,     "ogg",     "theora",     176, 144, "25/1",       "flac",     44100, 2, true},
    {"KeyRm10",          AVI,  "rm10",  0,   0, 0,   0, 0, Clip,     "rm",      "rv10",       176, 144, "25/1",       "ac3",      44100, 2, true},
    {"KeyRm20",          AVI,  "rm20",  0,   0, 0,   0, 0, Clip,     "rm",      "rv20",       176, 144, "25/1",       "ac3",      44100, 2, true},
    {"KeyMp4",           AVI,  "mp4",   0,   0, 0,   0, 0, Clip,     "mp4",     "h264",       176, 144, "25/1",       "aac",      44100, 2, true},
    {"KeyMkvFlac",       AVI,  "MKV",   0,   1, 0,   3, 0, Clip,     "matroska","h264",       176, 144, "25/1",       "flac",     44100, 1, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Formats, ConversionTest, ::testing::ValuesIn(conversionCases),
                         [](const auto &info) { return std::string(info.param.name); });

// One conversion run as the window runs it: the probe, the dialog's settings for `format` with
// every other choice on Auto, the set-up, the start and the end message.
struct JobRun
{
    // Stays false when set-up failed or the end message did not come within the timeout.
    bool ended = false; // the end message came
    // Stays -1 when set-up failed before the job started.
    int lParam = -1;
    QString warning; // the text of the warning box, if any
    // Filled from the built options before set-up, so a failed run still names the file to check.
    QString output;
    // Stays Waiting unless the job got as far as starting.
    TConJobState state = TConJobState::Waiting;
};

// The job is local, so it is destroyed on return after its state and lParam were copied; a run
// that timed out is released there.
JobRun convertWithDefaults(const QString &input, int format, int timeoutMs = 20000)
{
    JobRun run;
    EndCatcher end;
    TConJob job(&end, 0);
    TCCAVConverter &conv = job.Converter();
    // Failures are added to the test and an incomplete run is returned, so a caller's ASSERT on
    // ended stops the case.
    if (!conv.Probe().OpenMedia(input, QString())) {
        ADD_FAILURE() << conv.Probe().MediaError().toStdString();
        return run;
    }
    const ConvertChoices choices = ConvertItems::defaults(format);
    BuildOutputOptions(choices, conv.Probe().MediaName(), job.Output);
    BuildInputOptions(choices, conv.Probe().MediaName(), conv.Probe().MediaFormat(), job.Input);
    run.output = job.Output.TargetPath;
    job.TaskIndex = conv.OpenInput(job.Input.SourcePath, job.Input);
    // ConfigureOutput is tried only once OpenInput has given task 0.
    if (job.TaskIndex != 0 || !conv.ConfigureOutput(0, job.Output.TargetPath, job.Output)) {
        ADD_FAILURE() << conv.ErrorText().toStdString();
        return run;
    }
    // As in the table test, the probe is closed after the converter holds the task.
    conv.Probe().CloseMedia();
    job.OnWarning = [&](const QString &, const QString &text) { run.warning = text; };
    job.Start();
    run.ended = TestMedia::waitFor([&] { return end.count > 0; }, timeoutMs);
    // Copied even after a timeout, in which case it holds whatever the catcher had.
    run.lParam = end.lParam;
    run.state = job.State();
    return run;
}

// Inputs as downloads come when segments are joined or damaged: each converts, and the output
// lasts as long as the input says it does.
struct RoughInput
{
    const char *name;
    QString (*input)();
    int format;
    const char *video; // expected codec, "" for none
    int width, height;
    // Audio is expected in every case, even where video is "".
    int sampleRate, channelCount; // expected audio
};

void PrintTo(const RoughInput &c, std::ostream *os)
{
    *os << c.name;
}

class RoughInputTest : public ::testing::TestWithParam<RoughInput>
{
};

TEST_P(RoughInputTest, ConvertsToTheInputsLength)
{
    const RoughInput &c = GetParam();
    const QString dir = TestMedia::freshFolder(QStringLiteral("rough_") + QLatin1String(c.name));
    const QString input = TestMedia::copyInto(c.input(), dir);
    // The input's own length as ffprobe reads it, which the output must match within 0.5 s.
    const double inputSeconds = durationOf(TestMedia::probe(input));
    // Inputs must last over a second for the length comparison to mean something.
    ASSERT_GT(inputSeconds, 1.0);

    const JobRun run = convertWithDefaults(input, c.format, 120000);
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.lParam, 0) << run.warning.toStdString();

    const QJsonObject info = TestMedia::probe(run.output);
    ASSERT_FALSE(info.isEmpty()) << "ffprobe cannot read " << run.output.toStdString();
    EXPECT_NEAR(durationOf(info), inputSeconds, 0.5);
    // A damaged time stamp must not blow the output up: a few seconds of small video stay small.
    EXPECT_LT(QFileInfo(run.output).size(), 4 * 1024 * 1024);
    const QJsonObject video = streamOf(info, "video");
    // Compared even for "", because an absent video stream gives an empty codec name.
    EXPECT_EQ(video.value(QStringLiteral("codec_name")).toString(), QLatin1String(c.video));
    if (*c.video) {
        EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), c.width);
        EXPECT_EQ(video.value(QStringLiteral("height")).toInt(), c.height);
    }
    const QJsonObject audio = streamOf(info, "audio");
    EXPECT_EQ(audio.value(QStringLiteral("sample_rate")).toString().toInt(), c.sampleRate);
    EXPECT_EQ(audio.value(QStringLiteral("channels")).toInt(), c.channelCount);
}

// clang-format off
const RoughInput roughInputs[] = {
    // name                 input                            format video         w    h    Hz     ch
    {"JoinedToAvi",         &TestMedia::joinedSegments,      AVI,  "mpeg4",      176, 144, 44100, 2},
    {"JoinedToDvd",         &TestMedia::joinedSegments,      DVD,  "mpeg2video", 720, 576, 48000, 2},
    {"JoinedToMp3",         &TestMedia::joinedSegments,      MP3,  "",           0,   0,   44100, 2},
    {"OverlappingToAvi",    &TestMedia::overlappingSegments, AVI,  "mpeg4",      176, 144, 44100, 2},
    {"OverlappingToIpod",   &TestMedia::overlappingSegments, IPOD, "mpeg4",      320, 240, 44100, 2},
    {"GappedToAvi",         &TestMedia::gappedSegments,      AVI,  "mpeg4",      176, 144, 44100, 2},
    {"Rate90000ToAvi",      &TestMedia::rate90000,           AVI,  "mpeg4",      176, 144, 44100, 2},
    {"Rate90000ToIpod",     &TestMedia::rate90000,           IPOD, "mpeg4",      320, 240, 44100, 2},
    {"FarTimestampToAvi",   &TestMedia::farTimestamp,        AVI,  "mpeg4",      176, 144, 22050, 1},
    {"FarTimestampToMp3",   &TestMedia::farTimestamp,        MP3,  "",           0,   0,   22050, 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Inputs, RoughInputTest, ::testing::ValuesIn(roughInputs),
                         [](const auto &info) { return std::string(info.param.name); });

// Set-up failures: the converter refuses the output with the engine's text.
struct SetupFailure
{
    const char *name;
    Input input;
    // Joined to the case folder with a "/" in front.
    const char *outputName; // relative to the case folder; "%1" for the folder
    // Changes the default output options before ConfigureOutput; an empty lambda keeps the
    // defaults.
    std::function<void(TOutputOptions &)> settings;
    // The expected ErrorText, with every "%1" replaced by the full output path.
    const char *error; // "%1": the output path
};

void PrintTo(const SetupFailure &c, std::ostream *os)
{
    *os << c.name;
}

class SetupFailureTest : public ::testing::TestWithParam<SetupFailure>
{
};

TEST_P(SetupFailureTest, ReportsTheEngineText)
{
    const SetupFailure &c = GetParam();
    const QString dir = TestMedia::freshFolder(QStringLiteral("fail_") + QLatin1String(c.name));
    // A regular file named afile, so "afile/out.avi" has a file where its folder should be.
    QFile blocker(dir + QStringLiteral("/afile"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A link leading nowhere, planted where an output may be written.
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/elsewhere.avi"), dir + QStringLiteral("/planted.avi")));
    const QString output = dir + QLatin1Char('/') + QLatin1String(c.outputName);
    TCCAVConverter conv;
    TInputOptions in;
    // A fresh converter, so the task index must be 0.
    const int task = conv.OpenInput(inputFile(c.input), in);
    ASSERT_EQ(task, 0) << conv.ErrorText().toStdString();
    TOutputOptions out;
    c.settings(out);
    EXPECT_FALSE(conv.ConfigureOutput(task, output, out));
    // For example, "Could not open '%1'" becomes "Could not open '" followed by the case folder,
    // "/afile/out.avi" and a closing quote.
    EXPECT_EQ(conv.ErrorText(), QString::fromLatin1(c.error).replace(QLatin1String("%1"), output));
    EXPECT_FALSE(QFileInfo::exists(output)) << "a refused output leaves no file behind";
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/elsewhere.avi")))
        << "nothing is written through a link";
    // Dropping the one task leaves the converter with no tasks.
    conv.DropTask(task);
    EXPECT_EQ(conv.TaskTotal(), 0);
}

// Each case expects the engine's own text for that refusal, and its lambda sets only the option
// that provokes it.
const SetupFailure setupFailures[] = {
    {"UnwritableFolder", Clip, "afile/out.avi", [](TOutputOptions &) {}, "Could not open '%1'"},
    {"LinkUnderTheOutputName", Clip, "planted.avi", [](TOutputOptions &) {}, "Could not open '%1'"},
    {"UnknownExtension", Clip, "out.zzz", [](TOutputOptions &) {},
     "Unable to find a suitable output format for '%1'"},
    {"DiscWithoutVideo", Tone, "out.mpg", [](TOutputOptions &o) { o.DiscKind = 3; },
     "frame_rate is invalid."},
    {"UnknownEncoder", Clip, "out.avi", [](TOutputOptions &o) { o.VideoEncoder = "nosuchcodec"; },
     "Unknown encoder 'nosuchcodec'"},
    {"BadFrameRate", Clip, "out.avi", [](TOutputOptions &o) { o.VideoRate = "fast"; },
     "Invalid framerate value: fast"},
    // The PSP muxer wants a video stream: refused when the output is set up, not when it runs.
    {"PspFromAudioOnly", Tone, "out_psp.mp4",
     [](TOutputOptions &o) { BuildOutputOptions(ConvertItems::defaults(PSP), QStringLiteral("in.mp3"), o); },
     "Could not write header for output file #0 (incorrect codec parameters ?): Invalid argument"},
};

INSTANTIATE_TEST_SUITE_P(Outputs, SetupFailureTest, ::testing::ValuesIn(setupFailures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Converter, AnInputWithoutOneFrameFailsInsteadOfFinishingWithoutAFile)
{
    // A download cut off after its headers probes fine but gives nothing to convert: the empty
    // output is deleted, so a finished end (a row at 100%, a file entered in the manage list) would
    // point at a file that is not there.
    const QString dir = TestMedia::freshFolder(QStringLiteral("no_frame"));
    // cutAfterHeaders gives an input that probes fine but holds no frame.
    const JobRun run = convertWithDefaults(TestMedia::copyInto(TestMedia::cutAfterHeaders(), dir), AVI);
    ASSERT_TRUE(run.ended);
    // The run fails with lParam 1 and the warning text below, and the deleted output is not left
    // behind.
    EXPECT_EQ(run.lParam, 1);
    EXPECT_EQ(run.warning, QStringLiteral("Output file is empty, nothing was encoded"));
    EXPECT_EQ(run.state, TConJobState::Ended);
    EXPECT_FALSE(QFileInfo::exists(run.output));
}

TEST(Converter, EveryPictureOfAShortVideoArrives)
{
    // The container gives the frames no duration: the last one lasts a frame interval all the
    // same (ending the video where the last frame begins lost it, and a one-picture video gave
    // nothing at all).
    for (const int frames : {1, 3}) {
        SCOPED_TRACE(frames);
        // A separate folder for each frame count keeps the two runs apart.
        const QString dir = TestMedia::freshFolder(QStringLiteral("pictures%1").arg(frames));
        const JobRun run = convertWithDefaults(TestMedia::copyInto(TestMedia::shortVideo(frames), dir), AVI);
        ASSERT_TRUE(run.ended);
        ASSERT_EQ(run.lParam, 0) << run.warning.toStdString();
        const QJsonObject video = streamOf(TestMedia::probe(run.output), "video");
        // nb_frames is a string in ffprobe's output, so it is converted before being compared with
        // 1 or 3.
        EXPECT_EQ(video.value(QStringLiteral("nb_frames")).toString().toInt(), frames);
    }
}

TEST(Converter, APipeUnderTheOutputNameIsRefusedAtOnce)
{
    // Opening a named pipe for writing waits for a reader: set-up, on the window's thread, would
    // hang there. A reader turns up after a few seconds here, so a hanging set-up ends and fails.
    const QString dir = TestMedia::freshFolder(QStringLiteral("fifo_output"));
    // The pipe takes the name the output would get.
    const QString output = dir + QStringLiteral("/clip.avi");
    ASSERT_EQ(mkfifo(QFile::encodeName(output).constData(), 0600), 0);
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    // If set-up has not returned within 5 s, the reader opens the read end without blocking, which
    // lets a writer blocked in open go on. It then holds the pipe open until finished is set.
    std::thread reader([&] {
        std::unique_lock guard(lock);
        // wait_for returns true as soon as finished is set, so when set-up returns quickly the
        // thread ends without touching the pipe.
        if (!done.wait_for(guard, std::chrono::seconds(5), [&] { return finished; })) {
            const int fd = ::open(QFile::encodeName(output).constData(), O_RDONLY | O_NONBLOCK);
            if (fd >= 0) {
                done.wait(guard, [&] { return finished; });
                ::close(fd);
            }
        }
    });
    TCCAVConverter conv;
    const int task = conv.OpenInput(TestMedia::clip(), TInputOptions());
    ASSERT_EQ(task, 0) << conv.ErrorText().toStdString();
    QElapsedTimer timer;
    timer.start();
    // Timed so that a set-up which waited for the reader shows up as 5 s or more.
    const bool configured = conv.ConfigureOutput(task, output, TOutputOptions());
    const qint64 ms = timer.elapsed();
    {
        // finished is set under the lock before notify_all, so the reader's predicate sees it and
        // no wake-up is missed.
        std::lock_guard guard(lock);
        finished = true;
    }
    done.notify_all();
    // The reader has ended before the checks run.
    reader.join();
    EXPECT_FALSE(configured);
    EXPECT_LT(ms, 5000) << "the set-up waited for a reader of the pipe";
    EXPECT_EQ(conv.ErrorText(), QStringLiteral("Could not open '%1'").arg(output));
    // The path must still be the pipe, not a regular file written over it.
    EXPECT_TRUE(QFileInfo(output).exists() && !QFileInfo(output).isFile()) << "the pipe was replaced";
    conv.DropTask(task);
}

TEST(Converter, OpenInputReportsTheProbeText)
{
    TCCAVConverter conv;
    const QString missing = TestMedia::folder() + QStringLiteral("/missing.flv");
    // -1 means no task was opened; ErrorText then holds the probe's text, with the path first.
    EXPECT_EQ(conv.OpenInput(missing, TInputOptions()), -1);
    EXPECT_EQ(conv.ErrorText(), missing + QStringLiteral(": no such file or directory"));
    EXPECT_EQ(conv.TaskTotal(), 0);
}

TEST(Converter, LoadCodecLibrariesSucceedsRepeatedly)
{
    TCCAVConverter conv;
    EXPECT_TRUE(conv.LoadCodecLibraries(QStringLiteral("lib")));
    // A second load with the same argument must succeed as well.
    EXPECT_TRUE(conv.LoadCodecLibraries(QStringLiteral("lib")));
}

} // namespace
