// ConvertTask's middle: decoding, the filter graph of each stream (rebuilt when the decoded frames
// change kind), and handing filtered frames to the encoder with their times kept increasing.
#include "converttask.h"
#include "converttaskstream.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>

namespace {

QString layoutName(const AVChannelLayout &layout)
{
    char buf[128] = {};
    av_channel_layout_describe(&layout, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// A frame's channel layout with a known order (a bare channel count becomes its default layout).
void knownLayout(const AVFrame *frame, AVChannelLayout &layout)
{
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&layout, &frame->ch_layout);
}

} // namespace

bool ConvertTask::Stream::FrameKind::matches(const AVFrame *f) const
{
    if (f->format != format)
        return false;
    if (f->width > 0 || width > 0) {
        const AVRational fsar = f->sample_aspect_ratio.num > 0 ? f->sample_aspect_ratio : AVRational{0, 1};
        return f->width == width && f->height == height && av_cmp_q(fsar, sar) == 0;
    }
    AVChannelLayout l{};
    knownLayout(f, l);
    const bool same = f->sample_rate == sampleRate && av_channel_layout_compare(&l, &layout) == 0;
    av_channel_layout_uninit(&l);
    return same;
}

void ConvertTask::Stream::FrameKind::takeFrom(const AVFrame *f)
{
    format = f->format;
    width = f->width;
    height = f->height;
    sar = f->sample_aspect_ratio.num > 0 ? f->sample_aspect_ratio : AVRational{0, 1};
    sampleRate = f->sample_rate;
    av_channel_layout_uninit(&layout);
    if (f->width <= 0)
        knownLayout(f, layout);
}

int ConvertTask::buildFilterGraph(Stream &s, const AVFrame *frame)
{
    s.graph.reset(avfilter_graph_alloc());
    if (!s.graph)
        return AVERROR(ENOMEM);
    s.graphKind.takeFrom(frame);
    AVFilterGraph *g = s.graph.get();
    AVCodecContext *enc = s.enc.get();
    const AVRational tb = s.inStream->time_base;
    QString srcArgs;
    QString description;
    const bool video = s.type == AVMEDIA_TYPE_VIDEO;
    if (video) {
        srcArgs = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
                      .arg(frame->width)
                      .arg(frame->height)
                      .arg(frame->format)
                      .arg(tb.num)
                      .arg(tb.den)
                      .arg(s.graphKind.sar.num)
                      .arg(s.graphKind.sar.den);
        description = QStringLiteral("scale=%1:%2:flags=bicubic,fps=fps=%3/%4")
                          .arg(enc->width)
                          .arg(enc->height)
                          .arg(enc->framerate.num)
                          .arg(enc->framerate.den);
        if (enc->sample_aspect_ratio.num > 0)
            description += QStringLiteral(",setsar=%1/%2")
                               .arg(enc->sample_aspect_ratio.num)
                               .arg(enc->sample_aspect_ratio.den);
    } else {
        srcArgs = QStringLiteral("time_base=%1/%2:sample_rate=%3:sample_fmt=%4:channel_layout=%5")
                      .arg(tb.num)
                      .arg(tb.den)
                      .arg(frame->sample_rate)
                      .arg(QString::fromLatin1(av_get_sample_fmt_name(AVSampleFormat(frame->format))))
                      .arg(layoutName(s.graphKind.layout));
        description = QStringLiteral("aresample=%1,aformat=sample_fmts=%2:sample_rates=%1:channel_layouts=%3")
                          .arg(enc->sample_rate)
                          .arg(QString::fromLatin1(av_get_sample_fmt_name(enc->sample_fmt)))
                          .arg(layoutName(enc->ch_layout));
    }
    int ret = avfilter_graph_create_filter(&s.src, avfilter_get_by_name(video ? "buffer" : "abuffer"), "in",
                                           srcArgs.toUtf8().constData(), nullptr, g);
    if (ret < 0)
        return ret;
    ret = avfilter_graph_create_filter(&s.sink, avfilter_get_by_name(video ? "buffersink" : "abuffersink"),
                                       "out", nullptr, nullptr, g);
    if (ret < 0)
        return ret;
    if (video) {
        const AVPixelFormat fmts[] = {enc->pix_fmt, AV_PIX_FMT_NONE};
        ret = av_opt_set_int_list(s.sink, "pix_fmts", fmts, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    } else {
        const AVSampleFormat fmts[] = {enc->sample_fmt, AV_SAMPLE_FMT_NONE};
        ret = av_opt_set_int_list(s.sink, "sample_fmts", fmts, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    }
    if (ret < 0)
        return ret;
    av::FilterInOut outputs(avfilter_inout_alloc());
    av::FilterInOut inputs(avfilter_inout_alloc());
    if (!outputs || !inputs)
        return AVERROR(ENOMEM);
    outputs->name = av_strdup("in");
    outputs->filter_ctx = s.src;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = s.sink;
    AVFilterInOut *in = inputs.release();
    AVFilterInOut *out = outputs.release();
    ret = avfilter_graph_parse_ptr(g, description.toUtf8().constData(), &in, &out, nullptr);
    avfilter_inout_free(&in);
    avfilter_inout_free(&out);
    if (ret < 0)
        return ret;
    return avfilter_graph_config(g, nullptr);
}

int ConvertTask::sendToEncoder(Stream &s, AVFrame *frame, QString &error)
{
    if (&s != m_threadedEncode) {
        const int ret = encodeFrame(s, frame, error);
        av_frame_unref(frame);
        return ret;
    }
    av::Frame queued(av_frame_alloc());
    if (!queued) {
        av_frame_unref(frame);
        error = QStringLiteral("Error while filtering: %1").arg(av::errorString(AVERROR(ENOMEM)));
        return AVERROR(ENOMEM);
    }
    av_frame_move_ref(queued.get(), frame);
    m_filteredFrames.push(std::move(queued)); // refused only when aborted or failed: the loops see it
    return 0;
}

int ConvertTask::deliverFiltered(Stream &s, AVFrame *frame, QString &error)
{
    if (s.type == AVMEDIA_TYPE_VIDEO) {
        // The frame-rate filter's times increase; a new graph after a change of frame size starts
        // anew and may repeat the last one.
        if (frame->pts != AV_NOPTS_VALUE) {
            if (s.lastVideoPts != AV_NOPTS_VALUE && frame->pts <= s.lastVideoPts) {
                ++s.repairs.notIncreasing;
                av_frame_unref(frame);
                return 0;
            }
            s.lastVideoPts = frame->pts;
        }
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        return sendToEncoder(s, frame, error);
    }
    int ret = s.framer.push(frame);
    av_frame_unref(frame);
    while (ret >= 0 && (ret = s.framer.pull(s.framed.get(), false)) > 0)
        ret = sendToEncoder(s, s.framed.get(), error);
    if (ret < 0 && error.isEmpty())
        error = QStringLiteral("Error while filtering: %1").arg(av::errorString(ret));
    return ret;
}

int ConvertTask::drainGraph(Stream &s, QString &error)
{
    AVFrame *out = s.filtered.get();
    const AVRational sinkTb = av_buffersink_get_time_base(s.sink);
    for (;;) {
        // One input frame can become many output frames (the frame-rate filter fills a timestamp
        // gap with copies): pause, abort and progress are looked at for each of them.
        waitWhilePaused();
        if (m_abort)
            return AVERROR_EXIT;
        maybeReport(false);
        int ret = av_buffersink_get_frame(s.sink, out);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0) {
            error = QStringLiteral("Error while filtering: %1").arg(av::errorString(ret));
            return ret;
        }
        if (out->pts != AV_NOPTS_VALUE)
            out->pts = av_rescale_q(out->pts, sinkTb, s.enc->time_base);
        ret = deliverFiltered(s, out, error);
        if (ret < 0)
            return ret;
    }
}

int ConvertTask::closeGraph(Stream &s, int64_t pts, QString &error)
{
    const int ret = av_buffersrc_close(s.src, pts, AV_BUFFERSRC_FLAG_PUSH);
    if (ret < 0) {
        error = QStringLiteral("Error while filtering: %1").arg(av::errorString(ret));
        return ret;
    }
    return drainGraph(s, error);
}

int ConvertTask::filterFrame(Stream &s, AVFrame *frame, QString &error)
{
    if (frame->pts != AV_NOPTS_VALUE && s.endLimit != AV_NOPTS_VALUE && frame->pts > s.endLimit) {
        ++s.repairs.beyondEnd; // a damaged timestamp far past the input's end would fill the disk
        return 0;
    }
    if (s.graph && !s.graphKind.matches(frame)) {
        // Joined segments: another frame size, sample rate or layout. The old graph gives up what
        // it holds, up to where the new frames begin; a new graph takes over.
        ++s.repairs.graphRebuilds;
        const int ret = closeGraph(s, frame->pts != AV_NOPTS_VALUE ? frame->pts : s.endPts, error);
        if (ret < 0)
            return ret;
        s.graph.reset();
    }
    if (!s.graph) {
        const int ret = buildFilterGraph(s, frame);
        if (ret < 0) {
            s.graph.reset();
            error = QStringLiteral("Error initializing filters: %1").arg(av::errorString(ret));
            return ret;
        }
    }
    if (frame->pts != AV_NOPTS_VALUE) {
        // A frame whose container gives no duration (FLV, raw streams) lasts one frame interval,
        // or its samples: ending the graph at its start would lose it (a one-picture video would
        // convert to nothing).
        int64_t duration = frame->pkt_duration;
        if (duration <= 0 && s.type == AVMEDIA_TYPE_VIDEO)
            duration = s.frameInterval;
        else if (duration <= 0 && frame->sample_rate > 0)
            duration =
                av_rescale_q(frame->nb_samples, AVRational{1, frame->sample_rate}, s.inStream->time_base);
        s.endPts = std::max(s.endPts == AV_NOPTS_VALUE ? frame->pts : s.endPts,
                            frame->pts + std::max<int64_t>(duration, 0));
    }
    const int ret = av_buffersrc_add_frame_flags(s.src, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret < 0) {
        error = QStringLiteral("Error while filtering: %1").arg(av::errorString(ret));
        return ret;
    }
    return drainGraph(s, error);
}

int ConvertTask::receiveFrames(Stream &s, QString &error)
{
    AVFrame *frame = s.frame.get();
    for (;;) {
        int ret = avcodec_receive_frame(s.dec.get(), frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0)
            return 0; // a frame the decoder could not rebuild; go on with the next packet
        frame->pts = frame->best_effort_timestamp;
        if (frame->pts != AV_NOPTS_VALUE)
            frame->pts -= s.startOffset;
        ret = filterFrame(s, frame, error);
        av_frame_unref(frame);
        if (ret < 0)
            return ret;
    }
}

int ConvertTask::decodePacket(Stream &s, const AVPacket *pkt, QString &error)
{
    int ret = avcodec_send_packet(s.dec.get(), pkt);
    if (ret == AVERROR(EAGAIN)) {
        // The decoder holds output it must give first; then it takes the packet.
        if ((ret = receiveFrames(s, error)) < 0)
            return ret;
        ret = avcodec_send_packet(s.dec.get(), pkt);
    }
    // A damaged packet is skipped, as the FFmpeg tool does; the rest of the input still converts.
    if (ret == AVERROR(ENOMEM)) {
        error =
            QStringLiteral("Error while decoding stream #0:%1: %2").arg(s.inIndex).arg(av::errorString(ret));
        return ret;
    }
    return receiveFrames(s, error);
}

int ConvertTask::flushStream(Stream &s, QString &error)
{
    int ret = decodePacket(s, nullptr, error);
    if (ret < 0)
        return ret;
    if (s.graph) {
        // Closed at the end of the last frame (not at its start), so the frame-rate filter emits it.
        int64_t end = s.endPts;
        if (end != AV_NOPTS_VALUE && s.endLimit != AV_NOPTS_VALUE)
            end = std::min(end, s.endLimit);
        if ((ret = closeGraph(s, end, error)) < 0)
            return ret;
    }
    if (s.type == AVMEDIA_TYPE_AUDIO) {
        // What is left of the audio leaves as a last, shorter frame.
        while ((ret = s.framer.pull(s.framed.get(), true)) > 0)
            if ((ret = sendToEncoder(s, s.framed.get(), error)) < 0)
                return ret;
        if (ret < 0) {
            error = QStringLiteral("Error while filtering: %1").arg(av::errorString(ret));
            return ret;
        }
    }
    if (&s == m_threadedEncode)
        return 0; // the encoding thread drains its encoder after the last queued frame
    return encodeFrame(s, nullptr, error);
}
