#pragma once

#include "avhelpers.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <cstdint>

// Cuts one output stream's filtered audio into the frames its encoder takes and keeps their
// timestamps on one strictly increasing line, in samples (time base 1/sampleRate):
// - a frame that starts within Tolerance of where the audio so far ends continues it seamlessly;
// - audio that lies before that point (the overlap at the joint of two segments, a timestamp that
//   steps back) is cut, a frame wholly in the past is dropped;
// - a gap of up to MaxSilence is filled with silence, so sound and picture stay together in
//   containers without audio timestamps; after a longer gap the timestamps jump.
// Frames come out with exactly `frameSize` samples, the last one (at the end) shorter.
// Used by one thread at a time.
class AudioFramer
{
public:
    struct Counts
    {
        int64_t droppedFrames = 0; // frames wholly before the end of the audio so far
        int64_t cutSamples = 0;    // samples cut for lying before it (dropped frames included)
        int64_t silenceSamples = 0;
        int64_t jumps = 0; // gaps too long to fill
    };

    static constexpr double Tolerance = 0.1; // seconds
    static constexpr double MaxSilence = 60; // seconds

    AudioFramer() = default;
    ~AudioFramer();
    AudioFramer(const AudioFramer &) = delete;
    AudioFramer &operator=(const AudioFramer &) = delete;

    // Frames of `frameSize` samples (not positive: 1024) in this format; an AVERROR on failure.
    int init(AVSampleFormat format, const AVChannelLayout &layout, int sampleRate, int frameSize);
    // Takes `frame` (its pts in samples, or AV_NOPTS_VALUE to continue); an AVERROR on failure.
    // Every ready frame must have been pulled before the next push.
    int push(const AVFrame *frame);
    // The next whole frame into `out` (emptied first): 1 when one was given, 0 when none is ready.
    // With `end`, what is left comes out as a last, shorter frame. An AVERROR on failure.
    int pull(AVFrame *out, bool end);

    const Counts &counts() const { return m_counts; }

private:
    int write(AVFrame *frame, int offset, int samples);
    int writeSilence(int64_t samples);
    // Pads what is held to a whole frame with silence, so that a jump can follow.
    int padToFrame();

    AVAudioFifo *m_fifo = nullptr;
    AVSampleFormat m_format = AV_SAMPLE_FMT_NONE;
    AVChannelLayout m_layout{};
    int m_rate = 0;
    int m_frameSize = 1024;
    int64_t m_headPts = AV_NOPTS_VALUE; // pts of the first held sample
    // After a jump: the held samples before it (whole frames) and the pts the rest starts at.
    int64_t m_beforeJump = 0;
    int64_t m_jumpPts = AV_NOPTS_VALUE;
    av::Frame m_silence{av_frame_alloc()};
    Counts m_counts;
};
