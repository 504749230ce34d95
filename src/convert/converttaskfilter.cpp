// ConvertTask's middle: decoding, the conversion of each stream's frames to what its encoder takes
// (a filter graph for video, the resampler for audio; rebuilt when the decoded frames change kind),
// and handing the converted frames to the encoder with their times kept increasing.
#include "converttask.h"
#include "converttaskstream.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace {

// A frame's channel layout with a known order (a bare channel count becomes its default layout).
void knownLayout(const AVFrame *frame, AVChannelLayout &layout)
{
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&layout, &frame->ch_layout);
}

// a / b rounded to the nearest, halves away from zero.
int64_t roundedDivide(int64_t a, int64_t b)
{
    return (a >= 0 ? a + b / 2 : a - b / 2) / b;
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
    const av::FilterLibrary &f = *m_filters;
    s.graph.reset(f.graphAlloc());
    if (!s.graph)
        return AVERROR(ENOMEM);
    s.graphKind.takeFrom(frame);
    AVFilterGraph *g = s.graph.get();
    // The graph runs on one of the task's pipeline threads while others decode and encode: slice
    // threads would only contend with those for the processors and make this thread wait for the
    // slowest slice of every frame.
    g->nb_threads = 1;
    AVCodecContext *enc = s.enc.get();
    const AVRational tb = s.inStream->time_base;
    const QString srcArgs = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
                                .arg(frame->width)
                                .arg(frame->height)
                                .arg(frame->format)
                                .arg(tb.num)
                                .arg(tb.den)
                                .arg(s.graphKind.sar.num)
                                .arg(s.graphKind.sar.den);
    const QString scale = QStringLiteral("scale=%1:%2:flags=bicubic").arg(enc->width).arg(enc->height);
    const QString fps = QStringLiteral("fps=fps=%1/%2").arg(enc->framerate.num).arg(enc->framerate.den);
    // The rate filter only picks frames by their times, so either order gives the same pictures: a
    // lower output rate drops frames before they are scaled, a higher one repeats them after.
    const AVRational inRate = av_guess_frame_rate(m_input.get(), s.inStream, nullptr);
    const bool fewerFrames = inRate.num > 0 && inRate.den > 0 && av_cmp_q(enc->framerate, inRate) < 0;
    QString description = fewerFrames ? fps + QLatin1Char(',') + scale : scale + QLatin1Char(',') + fps;
    if (enc->sample_aspect_ratio.num > 0)
        description += QStringLiteral(",setsar=%1/%2")
                           .arg(enc->sample_aspect_ratio.num)
                           .arg(enc->sample_aspect_ratio.den);
    int ret =
        f.graphCreateFilter(&s.src, f.getByName("buffer"), "in", srcArgs.toUtf8().constData(), nullptr, g);
    if (ret < 0)
        return ret;
    ret = f.graphCreateFilter(&s.sink, f.getByName("buffersink"), "out", nullptr, nullptr, g);
    if (ret < 0)
        return ret;
    const AVPixelFormat fmts[] = {enc->pix_fmt, AV_PIX_FMT_NONE};
    ret = av_opt_set_int_list(s.sink, "pix_fmts", fmts, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    if (ret < 0)
        return ret;
    av::FilterInOut outputs(f.inOutAlloc());
    av::FilterInOut inputs(f.inOutAlloc());
    if (!outputs || !inputs)
        return AVERROR(ENOMEM);
    outputs->name = av_strdup("in");
    outputs->filter_ctx = s.src;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = s.sink;
    AVFilterInOut *in = inputs.release();
    AVFilterInOut *out = outputs.release();
    ret = f.graphParse(g, description.toUtf8().constData(), &in, &out, nullptr);
    f.inOutFree(&in);
    f.inOutFree(&out);
    if (ret < 0)
        return ret;
    return f.graphConfig(g, nullptr);
}

int ConvertTask::buildResampler(Stream &s, const AVFrame *frame)
{
    s.graphKind.takeFrom(frame);
    s.resampler.reset();
    const AVCodecContext *enc = s.enc.get();
    s.audioReady = true;
    if (frame->format == enc->sample_fmt && frame->sample_rate == enc->sample_rate &&
        av_channel_layout_compare(&s.graphKind.layout, &enc->ch_layout) == 0)
        return 0; // the decoder gives what the encoder takes: nothing to convert
    SwrContext *swr = nullptr;
    // The library only reads the layouts (its 5.1 interface lacks the const).
    int ret = swr_alloc_set_opts2(&swr, const_cast<AVChannelLayout *>(&enc->ch_layout), enc->sample_fmt,
                                  enc->sample_rate, &s.graphKind.layout, AVSampleFormat(frame->format),
                                  frame->sample_rate, 0, nullptr);
    s.resampler.reset(swr);
    if (ret >= 0)
        ret = swr_init(swr);
    if (ret < 0) {
        s.resampler.reset();
        s.audioReady = false;
    }
    return ret;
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
    // The frame-rate filter's times increase; a new graph after a change of frame size starts anew
    // and may repeat the last one.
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

int ConvertTask::deliverAudio(Stream &s, const AVFrame *frame, QString &error)
{
    int ret = s.framer.push(frame); // copies the samples
    while (ret >= 0 && (ret = s.framer.pull(s.framed.get(), false)) > 0)
        ret = sendToEncoder(s, s.framed.get(), error);
    if (ret < 0 && error.isEmpty())
        error = QStringLiteral("Error while filtering: %1").arg(av::errorString(ret));
    return ret;
}

int ConvertTask::resampleFrame(Stream &s, AVFrame *frame, QString &error)
{
    waitWhilePaused();
    if (m_abort)
        return AVERROR_EXIT;
    maybeReport(false);
    // Times as the resampling filter counts them: in 1/(in rate x out rate), then out samples.
    const AVRational tb = s.inStream->time_base;
    const int inRate = frame->sample_rate;
    const int outRate = s.enc->sample_rate;
    SwrContext *swr = s.resampler.get();
    int64_t pts = AV_NOPTS_VALUE;
    if (frame->pts != AV_NOPTS_VALUE) {
        pts = av_rescale(frame->pts, int64_t(tb.num) * outRate * inRate, tb.den);
        if (swr)
            pts = swr_next_pts(swr, pts); // less what the resampler still holds
        pts = roundedDivide(pts, inRate);
    }
    if (!swr) {
        frame->pts = pts;
        return deliverAudio(s, frame, error);
    }
    AVFrame *out = s.resampled.get();
    int ret = reserveSamples(s, swr_get_out_samples(swr, frame->nb_samples));
    if (ret >= 0)
        ret = swr_convert(swr, out->extended_data, s.resampledRoom,
                          const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    if (ret < 0) {
        error = QStringLiteral("Error while filtering: %1").arg(av::errorString(ret));
        return ret;
    }
    if (ret == 0)
        return 0;
    out->nb_samples = ret;
    out->pts = pts;
    return deliverAudio(s, out, error);
}

int ConvertTask::reserveSamples(Stream &s, int samples)
{
    // One buffer for the stream, grown when a frame needs more: no allocation per frame.
    AVFrame *out = s.resampled.get();
    if (out->buf[0] && s.resampledRoom >= samples)
        return 0;
    av_frame_unref(out);
    s.resampledRoom = 0;
    out->format = s.enc->sample_fmt;
    out->sample_rate = s.enc->sample_rate;
    out->nb_samples = std::max(samples, 1024);
    int ret = av_channel_layout_copy(&out->ch_layout, &s.enc->ch_layout);
    if (ret >= 0)
        ret = av_frame_get_buffer(out, 0);
    if (ret >= 0)
        s.resampledRoom = out->nb_samples;
    return ret;
}

int ConvertTask::flushResampler(Stream &s, QString &error)
{
    SwrContext *swr = s.resampler.get();
    if (!swr)
        return 0;
    AVFrame *out = s.resampled.get();
    for (;;) {
        int ret = reserveSamples(s, 4096);
        if (ret >= 0)
            ret = swr_convert(swr, out->extended_data, s.resampledRoom, nullptr, 0);
        if (ret < 0) {
            error = QStringLiteral("Error while filtering: %1").arg(av::errorString(ret));
            return ret;
        }
        if (ret == 0)
            return 0;
        out->nb_samples = ret;
        out->pts = AV_NOPTS_VALUE; // what the resampler held follows what it gave before
        if ((ret = deliverAudio(s, out, error)) < 0)
            return ret;
    }
}

int ConvertTask::drainGraph(Stream &s, QString &error)
{
    AVFrame *out = s.filtered.get();
    const AVRational sinkTb = m_filters->sinkTimeBase(s.sink);
    for (;;) {
        // One input frame can become many output frames (the frame-rate filter fills a timestamp
        // gap with copies): pause, abort and progress are looked at for each of them.
        waitWhilePaused();
        if (m_abort)
            return AVERROR_EXIT;
        maybeReport(false);
        int ret = m_filters->sinkGetFrame(s.sink, out);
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
    const int ret = m_filters->sourceClose(s.src, pts, AV_BUFFERSRC_FLAG_PUSH);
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
    const bool video = s.type == AVMEDIA_TYPE_VIDEO;
    if ((video ? bool(s.graph) : s.audioReady) && !s.graphKind.matches(frame)) {
        // Joined segments: another frame size, sample rate or layout. The old graph (resampler)
        // gives up what it holds, up to where the new frames begin; a new one takes over.
        ++s.repairs.graphRebuilds;
        const int ret = video ? closeGraph(s, frame->pts != AV_NOPTS_VALUE ? frame->pts : s.endPts, error)
                              : flushResampler(s, error);
        if (ret < 0)
            return ret;
        s.graph.reset();
        s.resampler.reset();
        s.audioReady = false;
    }
    if (!(video ? bool(s.graph) : s.audioReady)) {
        const int ret = video ? buildFilterGraph(s, frame) : buildResampler(s, frame);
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
    if (!video)
        return resampleFrame(s, frame, error);
    const int ret = m_filters->sourceAddFrame(s.src, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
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
        if ((ret = flushResampler(s, error)) < 0)
            return ret;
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
