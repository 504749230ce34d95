#pragma once

// The per-stream state of a ConvertTask, shared by its set-up and its run loop.

#include "avhelpers.h"
#include "converttask.h"

#include <atomic>
#include <cstdint>

struct ConvertTask::Stream
{
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    int inIndex = -1;
    AVStream *inStream = nullptr;
    AVStream *outStream = nullptr;
    av::CodecContext dec;
    av::CodecContext enc;
    av::FilterGraph graph;
    AVFilterContext *src = nullptr;
    AVFilterContext *sink = nullptr;
    av::Frame frame{av_frame_alloc()};
    av::Frame filtered{av_frame_alloc()};
    av::Packet packet{av_packet_alloc()};
    std::atomic<int64_t> framesEncoded{0};
    std::atomic<int64_t> reachedUs{0}; // output time reached, microseconds
    int64_t endPts = AV_NOPTS_VALUE;   // end of the last decoded frame, input stream time base
};
