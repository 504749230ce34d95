#pragma once

// RAII owners for the FFmpeg objects of the conversion engine, and error-text helpers.

#include "filterlibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <QFile>
#include <QString>

#include <memory>

namespace av {

struct InputContextDeleter
{
    void operator()(AVFormatContext *p) const { avformat_close_input(&p); }
};
// An output context; closes its file (when the muxer writes one) before freeing it.
struct OutputContextDeleter
{
    void operator()(AVFormatContext *p) const
    {
        if (p && p->oformat && !(p->oformat->flags & AVFMT_NOFILE))
            avio_closep(&p->pb);
        avformat_free_context(p);
    }
};
struct CodecContextDeleter
{
    void operator()(AVCodecContext *p) const { avcodec_free_context(&p); }
};
struct FrameDeleter
{
    void operator()(AVFrame *p) const { av_frame_free(&p); }
};
struct PacketDeleter
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
// Filter graphs exist only once the filter library is loaded (filterlibrary.h).
struct FilterGraphDeleter
{
    void operator()(AVFilterGraph *p) const { FilterLibrary::loaded()->graphFree(&p); }
};
struct FilterInOutDeleter
{
    void operator()(AVFilterInOut *p) const { FilterLibrary::loaded()->inOutFree(&p); }
};
struct ResamplerDeleter
{
    void operator()(SwrContext *p) const { swr_free(&p); }
};

using InputContext = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using OutputContext = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using FilterGraph = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using FilterInOut = std::unique_ptr<AVFilterInOut, FilterInOutDeleter>;
using Resampler = std::unique_ptr<SwrContext, ResamplerDeleter>;

// A dictionary freed on scope exit.
class Dictionary
{
public:
    Dictionary() = default;
    Dictionary(const Dictionary &) = delete;
    Dictionary &operator=(const Dictionary &) = delete;
    ~Dictionary() { av_dict_free(&m_dict); }
    void set(const char *key, const QString &value)
    {
        av_dict_set(&m_dict, key, value.toUtf8().constData(), 0);
    }
    AVDictionary **ptr() { return &m_dict; }
    AVDictionary *get() const { return m_dict; }

private:
    AVDictionary *m_dict = nullptr;
};

// The library's text for an error code.
inline QString errorString(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// The address the libraries open for a local path: "file:" and the path as the file system spells
// it, so that a ':' in a name ("a:b.mp4") is never taken for a protocol. Every local file is opened
// through it.
inline QByteArray localUrl(const QString &path)
{
    return QByteArrayLiteral("file:") + QFile::encodeName(path);
}

} // namespace av
