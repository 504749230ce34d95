// What a conversion's settings will run: the encoders they name, their stand-ins on this
// installation, the muxer's defaults, and what a lookup without an encoder makes of them.
#include "convertoptions.h"
#include "encoderlookup.h"
#include "media.h"

#include <gtest/gtest.h>

namespace {

// One row per format item: the encoder its settings name and the one this installation runs for
// it; the two differ only for libfaac, where "aac" is expected.
struct FormatEncoders
{
    const char *format;
    const char *videoNamed; // nullptr: no video stream
    const char *videoUsed;
    const char *audioNamed;
    const char *audioUsed;
};

void PrintTo(const FormatEncoders &c, std::ostream *os)
{
    *os << c.format;
}

// The records of a format item with every other group on "Auto", for an input with video and audio.
SettingsEncoders encodersOf(const QString &format, const EncoderLookup &lookup = EncoderInUse)
{
    // A text missing from the format list, such as "MKV" or "XYZ", falls back to the defaults of
    // position 0, and its text is put back afterwards, so the format's text still decides the
    // records.
    const int index = ConvertItems::formats().indexOf(format);
    ConvertChoices choices = ConvertItems::defaults(index < 0 ? 0 : index);
    choices.format.text = format;
    TOutputOptions out;
    TInputOptions in;
    BuildOutputOptions(choices, QStringLiteral("/nowhere/clip.flv"), out);
    BuildInputOptions(choices, QStringLiteral("/nowhere/clip.flv"), QString(), in);
    // Both builders run on a path that need not exist; the records are then asked which encoders
    // they would use, each name resolved through lookup.
    return EncodersOfSettings(in, out, lookup);
}

class FormatEncodersTest : public ::testing::TestWithParam<FormatEncoders>
{
};

} // namespace

// Debian 12's libraries with libavcodec-extra: everything but libfaac, for which "aac" stands in.
TEST_P(FormatEncodersTest, AreTheNamedOnesOrTheMuxersDefaults)
{
    const FormatEncoders &c = GetParam();
    // The table holds only where libfaac resolves to "aac"; elsewhere every row is skipped rather
    // than failed.
    if (EncoderInUse(QStringLiteral("libfaac")) != QLatin1String("aac"))
        GTEST_SKIP() << "this installation has libfaac";
    const SettingsEncoders enc = encodersOf(QString::fromLatin1(c.format));
    EXPECT_TRUE(enc.muxerKnown);
    // enc.video tells whether the settings produce a video stream, false for the audio-only rows
    // whose videoNamed is null.
    EXPECT_EQ(enc.video, c.videoNamed != nullptr);
    if (c.videoNamed) {
        EXPECT_EQ(enc.videoEncoder.named, QLatin1String(c.videoNamed));
        EXPECT_EQ(enc.videoEncoder.used, QLatin1String(c.videoUsed));
    }
    ASSERT_TRUE(enc.audio);
    EXPECT_EQ(enc.audioEncoder.named, QLatin1String(c.audioNamed));
    EXPECT_EQ(enc.audioEncoder.used, QLatin1String(c.audioUsed));
    // complete() holds here because every named encoder resolved to a used one.
    EXPECT_TRUE(enc.complete());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatEncodersTest,
    ::testing::Values(FormatEncoders{"VCD", "mpeg1video", "mpeg1video", "mp2", "mp2"},
                      FormatEncoders{"SVCD", "mpeg2video", "mpeg2video", "mp2", "mp2"},
                      FormatEncoders{"DVD", "mpeg2video", "mpeg2video", "ac3", "ac3"},
                      FormatEncoders{"3GP", "h263", "h263", "libopencore_amrnb", "libopencore_amrnb"},
                      FormatEncoders{"ipod", "mpeg4", "mpeg4", "libfaac", "aac"},
                      FormatEncoders{"AVI", "mpeg4", "mpeg4", "libmp3lame", "libmp3lame"},
                      FormatEncoders{"PSP", "mpeg4", "mpeg4", "libfaac", "aac"},
                      FormatEncoders{"WMV", "wmv2", "wmv2", "wmav2", "wmav2"},
                      FormatEncoders{"MP2", nullptr, nullptr, "mp2", "mp2"},
                      FormatEncoders{"MP3", nullptr, nullptr, "libmp3lame", "libmp3lame"},
                      FormatEncoders{"WAV", nullptr, nullptr, "pcm_s16le", "pcm_s16le"},
                      FormatEncoders{"WMA", nullptr, nullptr, "wmav2", "wmav2"},
                      FormatEncoders{"MKV", "libx264", "libx264", "libvorbis", "libvorbis"}),
    [](const auto &info) { return std::string(info.param.format); });

TEST(EncoderLookup, SubstitutesOnlyTheExternalEncodersAnInstallationMayLack)
{
    EXPECT_EQ(EncoderInUse(QStringLiteral("mp2")), QStringLiteral("mp2"));
    // An unknown name resolves to an empty used name, and FindEncoder finds nothing for it.
    EXPECT_EQ(EncoderInUse(QStringLiteral("no-such-encoder")), QString());
    EXPECT_FALSE(FindEncoder(QStringLiteral("no-such-encoder")));
    // Whatever this installation has, libfaac always leads to an AAC encoder.
    const QString aac = EncoderInUse(QStringLiteral("libfaac"));
    EXPECT_TRUE(aac == QLatin1String("libfaac") || aac == QLatin1String("aac")) << aac.toStdString();
    // libfdk_aac also resolves to some encoder, whichever AAC encoder the installation has.
    EXPECT_EQ(EncoderInUse(QStringLiteral("libfdk_aac")).isEmpty(), false);
}

TEST(EncoderLookup, ALookupWithoutAnEncoderLeavesItsStreamIncomplete)
{
    // Wraps the real lookup and fails only libmp3lame, so a missing encoder can be tested on any
    // installation.
    const EncoderLookup noMp3 = [](const QString &name) {
        return name == QLatin1String("libmp3lame") ? QString() : EncoderInUse(name);
    };
    const SettingsEncoders avi = encodersOf(QStringLiteral("AVI"), noMp3);
    EXPECT_FALSE(avi.complete());
    EXPECT_EQ(avi.audioEncoder.named, QStringLiteral("libmp3lame"));
    EXPECT_EQ(avi.audioEncoder.used, QString());
    // An empty used name is no substitution: the stream has no encoder at all.
    EXPECT_FALSE(avi.audioEncoder.substituted());
    // WMV's records name wmav2, not libmp3lame, so the missing encoder does not touch them.
    EXPECT_TRUE(encodersOf(QStringLiteral("WMV"), noMp3).complete());

    // A muxer nobody knows names no encoder: that is the muxer's failure at set-up, not an encoder's.
    const SettingsEncoders unknown = encodersOf(QStringLiteral("XYZ"), noMp3);
    // An unknown muxer leaves complete() true, since no encoder was named to be missing.
    EXPECT_FALSE(unknown.muxerKnown);
    EXPECT_TRUE(unknown.complete());
}

TEST(EncoderLookup, DiscPresetsOverrideTheNamedEncoders)
{
    TOutputOptions out;
    out.TargetPath = QStringLiteral("/nowhere/clip_dvd_pal.mpg");
    out.DiscKind = 3;
    out.VideoEncoder = QStringLiteral("libx264");
    out.AudioEncoder = QStringLiteral("libmp3lame");
    // DiscKind 3 alone decides: libx264 and libmp3lame in the record give way to mpeg2video and
    // ac3, the same as the DVD row above.
    const SettingsEncoders enc = EncodersOfSettings(TInputOptions(), out);
    EXPECT_EQ(enc.videoEncoder.named, QStringLiteral("mpeg2video"));
    EXPECT_EQ(enc.audioEncoder.named, QStringLiteral("ac3"));
}
