#pragma once

// The per-stream state of a ConvertTask, shared by its set-up and its run loop.

#include "audioframer.h"
#include "avhelpers.h"
#include "converttask.h"

#include <atomic>
#include <cstdint>

struct ConvertTask::Stream
{
    // What a filter graph was built for: a decoded frame of another kind needs a new graph.
    struct FrameKind
    {
        int width = 0, height = 0, format = -1, sampleRate = 0;
        AVRational sar{0, 1};
        AVChannelLayout layout{};
        ~FrameKind() { av_channel_layout_uninit(&layout); }
        bool matches(const AVFrame *frame) const;
        void takeFrom(const AVFrame *frame);
    };

    // What the run did to keep the output well formed, logged at the end of the task.
    struct Repairs
    {
        int64_t beyondEnd = 0;      // decoded frames past the input's length (plus the margin)
        int64_t notIncreasing = 0;  // filtered video frames whose time did not move forward
        int64_t shiftedPackets = 0; // packets whose decoding time had to be moved forward
        int64_t graphRebuilds = 0;  // changes of frame size, format, rate or channel layout
    };

    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    int inIndex = -1;
    AVStream *inStream = nullptr;
    AVStream *outStream = nullptr;
    av::CodecContext dec;
    av::CodecContext enc;
    av::FilterGraph graph;   // video
    av::Resampler resampler; // audio; none while the decoded frames need no conversion
    bool audioReady = false; // audio: frames of graphKind are taken (resampler built or not needed)
    FrameKind graphKind;     // what the graph or resampler was built for
    AVFilterContext *src = nullptr;
    AVFilterContext *sink = nullptr;
    AudioFramer framer; // audio: cuts the filtered audio into the encoder's frames
    av::Frame frame{av_frame_alloc()};
    av::Frame filtered{av_frame_alloc()};
    av::Frame framed{av_frame_alloc()};
    av::Frame resampled{av_frame_alloc()}; // the resampler's output buffer, kept between frames
    int resampledRoom = 0;                 // samples it has room for
    av::Packet packet{av_packet_alloc()};
    std::atomic<int64_t> framesEncoded{0};
    std::atomic<int64_t> reachedUs{0};     // output time reached, microseconds
    int64_t startOffset = 0;               // the input's start time, input stream time base
    int64_t endLimit = AV_NOPTS_VALUE;     // decoded frames after this are dropped; input stream time base
    int64_t endPts = AV_NOPTS_VALUE;       // end of the last decoded frame, input stream time base
    int64_t frameInterval = 0;             // video: one frame of the input's rate, input stream time base
    int64_t lastVideoPts = AV_NOPTS_VALUE; // of the last frame given to the encoder, encoder time base
    int64_t lastDts = AV_NOPTS_VALUE;      // of the last packet given to the muxer, output time base
    Repairs repairs;
};
