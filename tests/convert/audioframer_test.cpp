// Audio framing: the encoder's frame size, and one increasing time line across overlaps and gaps.
#include "audioframer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr int Rate = 1000; // samples per second: tolerance 100 samples, longest silence 60000

struct In
{
    int64_t pts; // AV_NOPTS_VALUE: none
    int samples;
    int16_t first; // the frame's samples count up from this value
};

struct Out
{
    int64_t pts;
    int samples;
    int16_t first; // the value of its first sample (0 for silence)
};

struct FramerCase
{
    const char *name;
    int frameSize;
    std::vector<In> in;
    std::vector<Out> out;
    AudioFramer::Counts counts;
};

void PrintTo(const FramerCase &c, std::ostream *os)
{
    *os << c.name;
}

av::Frame monoFrame(const In &in)
{
    av::Frame f(av_frame_alloc());
    f->format = AV_SAMPLE_FMT_S16;
    f->sample_rate = Rate;
    f->nb_samples = in.samples;
    av_channel_layout_default(&f->ch_layout, 1);
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    auto *data = reinterpret_cast<int16_t *>(f->data[0]);
    for (int i = 0; i < in.samples; ++i)
        data[i] = int16_t(in.first + i);
    f->pts = in.pts;
    return f;
}

class AudioFramerTest : public ::testing::TestWithParam<FramerCase>
{
};

TEST_P(AudioFramerTest, FramesKeepOneIncreasingTimeLine)
{
    const FramerCase &c = GetParam();
    AudioFramer framer;
    AVChannelLayout mono{};
    av_channel_layout_default(&mono, 1);
    ASSERT_EQ(framer.init(AV_SAMPLE_FMT_S16, mono, Rate, c.frameSize), 0);
    std::vector<Out> got;
    av::Frame out(av_frame_alloc());
    const auto take = [&](bool end) {
        int ret = 0;
        while ((ret = framer.pull(out.get(), end)) > 0)
            got.push_back({out->pts, out->nb_samples, reinterpret_cast<const int16_t *>(out->data[0])[0]});
        ASSERT_EQ(ret, 0);
    };
    for (const In &in : c.in) {
        ASSERT_EQ(framer.push(monoFrame(in).get()), 0);
        take(false);
    }
    take(true);
    ASSERT_EQ(got.size(), c.out.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].pts, c.out[i].pts);
        EXPECT_EQ(got[i].samples, c.out[i].samples);
        EXPECT_EQ(got[i].first, c.out[i].first);
        if (i > 0) {
            EXPECT_GT(got[i].pts, got[i - 1].pts) << "times increase";
        }
    }
    EXPECT_EQ(framer.counts().droppedFrames, c.counts.droppedFrames);
    EXPECT_EQ(framer.counts().cutSamples, c.counts.cutSamples);
    EXPECT_EQ(framer.counts().silenceSamples, c.counts.silenceSamples);
    EXPECT_EQ(framer.counts().jumps, c.counts.jumps);
}

const int64_t None = AV_NOPTS_VALUE;

// clang-format off
const FramerCase framerCases[] = {
    {"ContinuousInTheEncodersSize", 300,
     {{0, 250, 0}, {250, 250, 250}, {500, 250, 500}},
     {{0, 300, 0}, {300, 300, 300}, {600, 150, 600}}, {}},
    {"JitterWithinTheToleranceIsIgnored", 300,
     {{0, 300, 0}, {350, 300, 300}, {550, 300, 600}},
     {{0, 300, 0}, {300, 300, 300}, {600, 300, 600}}, {}},
    {"MissingTimesContinue", 300,
     {{None, 300, 0}, {None, 300, 300}},
     {{0, 300, 0}, {300, 300, 300}}, {}},
    {"OverlapIsCut", 400,
     {{0, 400, 0}, {200, 400, 1000}},
     // 200 samples of the second frame lie before 400: they go, the rest follows on.
     {{0, 400, 0}, {400, 200, 1200}}, {0, 200, 0, 0}},
    {"FrameWhollyInThePastIsDropped", 400,
     {{0, 400, 0}, {100, 200, 1000}, {400, 400, 400}},
     {{0, 400, 0}, {400, 400, 400}}, {1, 200, 0, 0}},
    {"GapIsFilledWithSilence", 400,
     {{0, 400, 0}, {1000, 400, 1000}},
     {{0, 400, 0}, {400, 400, 0}, {800, 400, 0}, {1200, 200, 1200}}, {0, 0, 600, 0}},
    {"LongGapMakesTheTimesJump", 400,
     {{0, 300, 0}, {100000, 400, 1000}},
     // What was held is padded to a whole frame, then the times jump to the new frame.
     {{0, 400, 0}, {100000, 400, 1000}}, {0, 0, 100, 1}},
    {"StartsAtTheFirstTime", 200,
     {{5000, 200, 7}, {5200, 100, 207}},
     {{5000, 200, 7}, {5200, 100, 207}}, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, AudioFramerTest, ::testing::ValuesIn(framerCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
