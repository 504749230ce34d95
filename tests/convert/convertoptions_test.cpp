/*
 * Checks how the conversion dialog's choices become the records the converter runs on:
 * BuildOutputOptions fills a TOutputOptions with target path, container, encoders, audio settings
 * and disc preset, BuildInputOptions fills a TInputOptions, and FormatKey turns the format item
 * into a key. Choices are built by position from the ConvertItems lists, and the format's text can
 * be replaced; the cases show that the texts, not the positions, decide the result. Each output
 * case gives only how its expected record differs from a default-constructed one. The naming tests
 * create real files and links in fresh folders to see which target name is picked.
 */
#include "convertoptions.h"
#include "media.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Choices by position in the dialog's lists; `formatText` replaces the item's text (a translation).
ConvertChoices choose(int format, int norm = 0, int channels = 0, int rate = 0, int acodec = 0,
                      int vcodec = 0, const QString &formatText = QString())
{
    // Each group pairs the item's text with its position; only the format's text can be replaced,
    // which lets a case name a format such as "MKV" at AVI's position.
    ConvertChoices c;
    c.format = {formatText.isEmpty() ? ConvertItems::formats().value(format) : formatText, format};
    c.norm = {ConvertItems::norms().value(norm), norm};
    c.channels = {ConvertItems::channels().value(channels), channels};
    c.sampleRate = {ConvertItems::sampleRates().value(rate), rate};
    c.audioCodec = {ConvertItems::audioCodecs().value(acodec), acodec};
    c.videoCodec = {ConvertItems::videoCodecs().value(vcodec), vcodec};
    return c;
}

// Positions in the format list, 0 for VCD up to 11 for WMA; FormatKey(choose(IPOD)) giving ".ipod"
// ties IPOD to the "ipod" item.
enum Format { VCD, SVCD, DVD, GP3, IPOD, AVI, PSP, WMV, MP2, MP3, WAV, WMA };

// One row of the parameterised test: the name is also gtest's case name, and the suffix is both
// the expected NameSuffix and what is appended to the input's base name.
struct OutputCase
{
    const char *name;
    ConvertChoices choices;
    const char *suffix;
    std::function<void(TOutputOptions &)> expect; // changes from the not-set record
};

// Lets gtest print a failing case by its name instead of as raw bytes of the struct.
void PrintTo(const OutputCase &c, std::ostream *os)
{
    *os << c.name;
}

// Compares field by field so a failure names the field that differs; a field added to
// TOutputOptions goes unchecked until it is listed here.
void expectSame(const TOutputOptions &a, const TOutputOptions &b)
{
    EXPECT_EQ(a.TargetPath, b.TargetPath);
    EXPECT_EQ(a.NameSuffix, b.NameSuffix);
    EXPECT_EQ(a.ContainerName, b.ContainerName);
    EXPECT_EQ(a.AudioEncoder, b.AudioEncoder);
    EXPECT_EQ(a.ChannelCount, b.ChannelCount);
    EXPECT_EQ(a.SampleRateHz, b.SampleRateHz);
    EXPECT_EQ(a.AudioBitsPerSecond, b.AudioBitsPerSecond);
    EXPECT_EQ(a.VideoEncoder, b.VideoEncoder);
    EXPECT_EQ(a.NoVideo, b.NoVideo);
    EXPECT_EQ(a.VideoRate, b.VideoRate);
    EXPECT_EQ(a.ZovirAize, b.ZovirAize);
    EXPECT_EQ(a.StampTime, b.StampTime);
    EXPECT_EQ(a.TitleText, b.TitleText);
    EXPECT_EQ(a.DiscKind, b.DiscKind);
    EXPECT_EQ(a.DiscNorm, b.DiscNorm);
    EXPECT_EQ(a.DiscNormFallback, b.DiscNormFallback);
}

class OutputOptionsTest : public ::testing::TestWithParam<OutputCase>
{
};

TEST_P(OutputOptionsTest, BuildsTheRecord)
{
    const OutputCase &c = GetParam();
    const QString dir = TestMedia::freshFolder(QStringLiteral("options"));
    const QString input = dir + QStringLiteral("/clip.flv");
    TOutputOptions out;
    // The expected record has an empty TitleText, so this left-over value passes only if
    // BuildOutputOptions resets the whole record rather than merging into it.
    out.TitleText = QStringLiteral("left over");
    BuildOutputOptions(c.choices, input, out);

    TOutputOptions expected;
    // Every built record in these cases carries StampTime 0, so it is set before the case's own
    // changes apply.
    expected.StampTime = 0;
    expected.NameSuffix = QLatin1String(c.suffix);
    // The target lies beside the input with ".flv" dropped and the suffix appended: ".../clip"
    // plus "_psp.mp4" gives ".../clip_psp.mp4".
    expected.TargetPath = dir + QStringLiteral("/clip") + QLatin1String(c.suffix);
    c.expect(expected);
    expectSame(out, expected);
}

const OutputCase outputCases[] = {
    {"AviAllAuto", choose(AVI), ".avi", [](TOutputOptions &) {}},
    {"PspOverridesRadios", choose(PSP, 0, 0, 1, 4), "_psp.mp4",
     [](TOutputOptions &o) {
         // choose(PSP, 0, 0, 1, 4) asks for 8000 Hz (rate position 1) and libmp3lame (codec
         // position 4), yet PSP forces 24000 Hz, libfaac, mpeg4 and 15000/1001, with "psp" as
         // container.
         o.ContainerName = "psp";
         o.VideoEncoder = "mpeg4";
         o.AudioEncoder = "libfaac";
         o.VideoRate = "15000/1001";
         o.SampleRateHz = 24000;
     }},
    {"PspKeepsChannelRadio", choose(PSP, 0, 1), "_psp.mp4",
     [](TOutputOptions &o) {
         o.ContainerName = "psp";
         o.VideoEncoder = "mpeg4";
         o.AudioEncoder = "libfaac";
         o.VideoRate = "15000/1001";
         o.SampleRateHz = 24000;
         // The mono channel radio (position 1) survives PSP, unlike its rate and codec radios.
         o.ChannelCount = 1;
     }},
    {"ThreeGpStereoGivesMono", choose(GP3, 0, 2, 4, 1, 2), ".3gp",
     [](TOutputOptions &o) {
         // 3GP fixes size, mono, 8000 Hz and 7400 bit/s although stereo (position 2) and 44100 Hz
         // (position 4) were chosen; the codec radios libfaac (1) and libx264 (2) are kept.
         o.ZovirAize = "128x96";
         o.ChannelCount = 1;
         o.SampleRateHz = 8000;
         o.AudioBitsPerSecond = 7400;
         o.AudioEncoder = "libfaac";
         o.VideoEncoder = "libx264";
     }},
    {"DvdNtsc", choose(DVD, 2), "_dvd_ntsc.mpg",
     [](TOutputOptions &o) {
         // A DVD item sets DiscKind 3 and norm position 2 passes through as DiscNorm 2; in DvdAuto
         // norm position 0 leaves DiscNorm at its default. The suffix spells the norm.
         o.DiscKind = 3;
         o.DiscNorm = 2;
     }},
    {"DvdAuto", choose(DVD, 0), "_dvd_auto.mpg", [](TOutputOptions &o) { o.DiscKind = 3; }},
    {"VcdPal", choose(VCD, 1), "_vcd_pal.mpg",
     [](TOutputOptions &o) {
         o.DiscKind = 1;
         o.DiscNorm = 1;
     }},
    {"SvcdKeepsRadios", choose(SVCD, 0, 1, 3, 2, 2), "_svcd_auto.mpg",
     [](TOutputOptions &o) {
         // Unlike 3GP and PSP, SVCD keeps the mono, 22050 Hz (rate position 3), ac3 and libx264
         // radios.
         o.DiscKind = 2;
         o.ChannelCount = 1;
         o.SampleRateHz = 22050;
         o.AudioEncoder = "ac3";
         o.VideoEncoder = "libx264";
     }},
    {"IpodWithStereo", choose(IPOD, 0, 2, 0, 4, 1), "_ipod.mp4",
     [](TOutputOptions &o) {
         // iPod replaces libmp3lame (audio position 4) and libxvid (video position 1) with libfaac
         // and mpeg4, adds 320x240 and keeps the stereo radio.
         o.VideoEncoder = "mpeg4";
         o.AudioEncoder = "libfaac";
         o.ZovirAize = "320x240";
         o.ChannelCount = 2;
     }},
    {"Wmv", choose(WMV, 0, 0, 0, 3, 1), ".wmv",
     [](TOutputOptions &o) {
         // WMV replaces flac (audio position 3) and libxvid (video position 1) with wmav2 and
         // wmv2.
         o.VideoEncoder = "wmv2";
         o.AudioEncoder = "wmav2";
     }},
    {"WmaHasNoVideo", choose(WMA, 0, 1, 2), ".wma",
     [](TOutputOptions &o) {
         o.AudioEncoder = "wmav2";
         // WMA sets NoVideo in the output record; MP3 below leaves it false and drops video only
         // through the input's "vn=1".
         o.NoVideo = true;
         o.ChannelCount = 1;
         o.SampleRateHz = 11025;
     }},
    {"Mp3KeepsVideoFlag", choose(MP3, 0, 0, 0, 4), ".mp3",
     [](TOutputOptions &o) { o.AudioEncoder = "libmp3lame"; }},
    {"Mp2", choose(MP2), ".mp2", [](TOutputOptions &) {}},
    {"WavFlacRadio", choose(WAV, 0, 0, 0, 3), ".wav", [](TOutputOptions &o) { o.AudioEncoder = "flac"; }},
    {"TranslatedAviToMkv", choose(AVI, 0, 0, 0, 0, 0, "MKV"), ".mkv",
     [](TOutputOptions &o) { o.VideoEncoder = "libx264"; }},
    {"FlvRateNotSet", choose(AVI, 0, 0, 0, 0, 0, "FLV"), ".flv",
     [](TOutputOptions &o) { o.SampleRateHz = 22050; }},
    {"FlvRate8000", choose(AVI, 0, 0, 1, 0, 0, "flv"), ".flv",
     [](TOutputOptions &o) { o.SampleRateHz = 22050; }},
    {"FlvRate44100", choose(AVI, 0, 0, 4, 0, 0, "flv"), ".flv",
     [](TOutputOptions &o) { o.SampleRateHz = 44100; }},
    {"SwfRate11025", choose(AVI, 0, 0, 2, 0, 0, "swf"), ".swf",
     [](TOutputOptions &o) { o.SampleRateHz = 11025; }},
    {"Ogg", choose(AVI, 0, 0, 0, 4, 1, "OGG"), ".ogg",
     [](TOutputOptions &o) {
         // With the text "OGG" both codec radios give way: libxvid becomes libtheora and
         // libmp3lame becomes flac.
         o.VideoEncoder = "libtheora";
         o.AudioEncoder = "flac";
     }},
    {"Rm10", choose(AVI, 0, 0, 0, 0, 0, "RM10"), "_rv10.rm",
     [](TOutputOptions &o) { o.VideoEncoder = "rv10"; }},
    {"Rm20", choose(AVI, 0, 0, 0, 0, 0, "rm20"), "_rv20.rm",
     [](TOutputOptions &o) { o.VideoEncoder = "rv20"; }},
    {"Mp4KeepsRadios", choose(AVI, 0, 2, 0, 1, 2, "MP4"), ".mp4",
     [](TOutputOptions &o) {
         // MP4 keeps its radios like SVCD: stereo, libfaac at audio position 1, libx264 at video
         // position 2.
         o.ChannelCount = 2;
         o.AudioEncoder = "libfaac";
         o.VideoEncoder = "libx264";
     }},
    {"UnknownKeyUsesKeyAsSuffix", choose(AVI, 0, 0, 0, 0, 0, "Film"), ".film", [](TOutputOptions &) {}},
};

// Each row becomes its own test named after OutputCase::name. Among them, FLV turns a not-set or
// 8000 Hz rate into 22050 while keeping 44100, and SWF keeps 11025.
INSTANTIATE_TEST_SUITE_P(Formats, OutputOptionsTest, ::testing::ValuesIn(outputCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(OutputOptions, NonNumericRateGives22050AndOddCodecTextsSetNothing)
{
    // Positions are chosen, then their texts replaced: rate and encoders are read from the texts,
    // so a rate text that is not a number gives 22050 and codec texts the builder does not know
    // leave both encoders empty.
    ConvertChoices c = choose(AVI, 0, 0, 3, 2, 1);
    c.sampleRate.text = QStringLiteral("44,1 kHz");
    c.audioCodec.text = QStringLiteral("Dolby");
    c.videoCodec.text = QStringLiteral("DivX");
    TOutputOptions out;
    BuildOutputOptions(c, QStringLiteral("/v/clip.flv"), out);
    EXPECT_EQ(out.SampleRateHz, 22050);
    EXPECT_EQ(out.AudioEncoder, QString());
    EXPECT_EQ(out.VideoEncoder, QString());
}

TEST(OutputOptions, ChannelsAndCodecsFollowTheItemTexts)
{
    struct Row
    {
        int channels, acodec, vcodec;
        int expectChannels;
        const char *audio, *video;
    };
    // Position 0 in each group sets nothing (channels -1, no encoder); channel positions 1 and 2
    // give 1 and 2, audio positions 1 to 4 give libfaac, ac3, flac and libmp3lame, video positions
    // 1 and 2 give libxvid and libx264.
    const Row rows[] = {{1, 1, 1, 1, "libfaac", "libxvid"},
                        {2, 2, 2, 2, "ac3", "libx264"},
                        {0, 3, 0, -1, "flac", ""},
                        {0, 4, 0, -1, "libmp3lame", ""}};
    for (const Row &r : rows) {
        TOutputOptions out;
        BuildOutputOptions(choose(AVI, 0, r.channels, 0, r.acodec, r.vcodec), QStringLiteral("/v/clip.flv"),
                           out);
        EXPECT_EQ(out.ChannelCount, r.expectChannels);
        EXPECT_EQ(out.AudioEncoder, QLatin1String(r.audio));
        EXPECT_EQ(out.VideoEncoder, QLatin1String(r.video));
    }
}

TEST(OutputNaming, ExistingOutputsGetTheFirstFreeNumber)
{
    const QString dir = TestMedia::freshFolder(QStringLiteral("naming"));
    const QString input = dir + QStringLiteral("/clip.flv");
    TOutputOptions out;
    BuildOutputOptions(choose(AVI), input, out);
    EXPECT_EQ(out.TargetPath, dir + QStringLiteral("/clip.avi"));

    // Numbers are tried from 1 upward and the first free one wins: with clip.avi, clip(1) and
    // clip(3) taken the result is clip(2), not clip(4).
    for (const char *name : {"/clip.avi", "/clip(1).avi", "/clip(3).avi"}) {
        QFile f(dir + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    BuildOutputOptions(choose(AVI), input, out);
    EXPECT_EQ(out.TargetPath, dir + QStringLiteral("/clip(2).avi"));
    // The name is fixed when built: a second build before the output exists gives the same name.
    TOutputOptions again;
    BuildOutputOptions(choose(AVI), input, again);
    EXPECT_EQ(again.TargetPath, out.TargetPath);
}

TEST(OutputNaming, ALinkUnderTheNameCountsAsTakenEvenWhenItLeadsNowhere)
{
    // The output is never written through a link; a dangling one planted under the name must not
    // make every attempt on that input fail.
    const QString dir = TestMedia::freshFolder(QStringLiteral("naming_links"));
    const QString input = dir + QStringLiteral("/clip.flv");
    ASSERT_TRUE(
        QFile::link(dir + QStringLiteral("/missing/elsewhere.avi"), dir + QStringLiteral("/clip.avi")));
    ASSERT_TRUE(QFile::link(input, dir + QStringLiteral("/clip(1).avi"))); // also dangling: no input yet
    TOutputOptions out;
    BuildOutputOptions(choose(AVI), input, out);
    // clip.avi and clip(1).avi exist only as dangling links, yet both are skipped, so the first
    // free name is clip(2).avi.
    EXPECT_EQ(out.TargetPath, dir + QStringLiteral("/clip(2).avi"));
}

TEST(OutputNaming, BaseKeepsFolderAndDropsOnlyTheExtension)
{
    const QString dir = TestMedia::freshFolder(QStringLiteral("naming2"));
    TOutputOptions out;
    // Only the last extension goes: "my.clip.flv" gives "my.clip" plus "_dvd_ntsc.mpg", and
    // "noext", having none, just gets ".mp3" appended.
    BuildOutputOptions(choose(DVD, 2), dir + QStringLiteral("/my.clip.flv"), out);
    EXPECT_EQ(out.TargetPath, dir + QStringLiteral("/my.clip_dvd_ntsc.mpg"));
    BuildOutputOptions(choose(MP3), dir + QStringLiteral("/noext"), out);
    EXPECT_EQ(out.TargetPath, dir + QStringLiteral("/noext.mp3"));
}

TEST(InputOptions, VideoIsDroppedOnlyForAudioFormats)
{
    struct Row
    {
        int format;
        const char *text;
        const char *engine;
    };
    // An AVI item with the text "AAC" drops video while "MKV" does not, so the decision follows
    // the format's text.
    const Row rows[] = {{MP3, nullptr, "vn=1"}, {WMA, nullptr, "vn=1"}, {MP2, nullptr, "vn=1"},
                        {WAV, nullptr, "vn=1"}, {AVI, nullptr, ""},     {DVD, nullptr, ""},
                        {IPOD, nullptr, ""},    {AVI, "AAC", "vn=1"},   {AVI, "MKV", ""}};
    for (const Row &r : rows) {
        TInputOptions in;
        // The empty-engine rows pass only if "stale" is replaced, not appended to.
        in.EngineOptions = QStringLiteral("stale");
        BuildInputOptions(choose(r.format, 0, 0, 0, 0, 0, r.text ? QLatin1String(r.text) : QString()),
                          QStringLiteral("/v/clip.flv"), QString(), in);
        EXPECT_EQ(in.EngineOptions, QLatin1String(r.engine)) << r.format;
        EXPECT_EQ(in.SourcePath, QStringLiteral("/v/clip.flv"));
        // With an empty third argument SourceFormat stays empty and both input limits come out as
        // -1.
        EXPECT_EQ(in.SourceFormat, QString());
        EXPECT_EQ(in.InputLimit1, -1);
        EXPECT_EQ(in.InputLimit2, -1);
    }
}

TEST(FormatKey, IsTheLowerCasedItemText)
{
    // The key is "." plus the lower-cased item text, so ".mkv" also matches the target suffix in
    // TranslatedAviToMkv.
    EXPECT_EQ(FormatKey(choose(IPOD)), QStringLiteral(".ipod"));
    EXPECT_EQ(FormatKey(choose(WMA)), QStringLiteral(".wma"));
    EXPECT_EQ(FormatKey(choose(AVI, 0, 0, 0, 0, 0, "MKV")), QStringLiteral(".mkv"));
}

} // namespace
