#pragma once

// libavfilter, loaded the first time a conversion needs it: a video stream's scaling and frame-rate
// filters. Audio is converted with libswresample directly, so a conversion to an audio format never
// loads the filter library and its thirty-odd dependencies (about 40 ms of processor time for a
// process of its own, such as vireo-cli-media).

#include <cstdint> // before FFmpeg's headers: they need UINT64_C and its kin in C++

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <QString>

namespace av {

// The functions of libavfilter the engine calls, taken from the loaded library.
struct FilterLibrary
{
    decltype(&avfilter_graph_alloc) graphAlloc = nullptr;
    decltype(&avfilter_graph_free) graphFree = nullptr;
    decltype(&avfilter_get_by_name) getByName = nullptr;
    decltype(&avfilter_graph_create_filter) graphCreateFilter = nullptr;
    decltype(&avfilter_inout_alloc) inOutAlloc = nullptr;
    decltype(&avfilter_inout_free) inOutFree = nullptr;
    decltype(&avfilter_graph_parse_ptr) graphParse = nullptr;
    decltype(&avfilter_graph_config) graphConfig = nullptr;
    decltype(&av_buffersrc_add_frame_flags) sourceAddFrame = nullptr;
    decltype(&av_buffersrc_close) sourceClose = nullptr;
    decltype(&av_buffersink_get_frame) sinkGetFrame = nullptr;
    decltype(&av_buffersink_get_time_base) sinkTimeBase = nullptr;

    // Loads the library on the first call (from any thread; it then stays for the life of the
    // process) and checks that it has every function and filter the engine uses. Null, with
    // `error` set, when it cannot: the same answer on every call.
    static const FilterLibrary *load(QString &error);
    // The library once load() has succeeded, else null.
    static const FilterLibrary *loaded();
};

} // namespace av
