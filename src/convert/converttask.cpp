#include "converttask.h"

#include "converttaskstream.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>
#include <thread>

namespace {

QString layoutName(const AVChannelLayout &layout)
{
    char buf[128] = {};
    av_channel_layout_describe(&layout, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

} // namespace

ConvertTask::ConvertTask() = default;

ConvertTask::~ConvertTask()
{
    closeFiles();
}

int ConvertTask::interruptCallback(void *opaque)
{
    return static_cast<ConvertTask *>(opaque)->m_abort.load() ? 1 : 0;
}

int ConvertTask::buildFilterGraph(Stream &s, const AVFrame *frame)
{
    s.graph.reset(avfilter_graph_alloc());
    if (!s.graph)
        return AVERROR(ENOMEM);
    AVFilterGraph *g = s.graph.get();
    AVCodecContext *enc = s.enc.get();
    const AVRational tb = s.inStream->time_base;
    QString srcArgs;
    QString description;
    const bool video = s.type == AVMEDIA_TYPE_VIDEO;
    if (video) {
        AVRational sar = frame->sample_aspect_ratio;
        if (sar.num <= 0 || sar.den <= 0)
            sar = {0, 1};
        srcArgs = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
                      .arg(frame->width)
                      .arg(frame->height)
                      .arg(frame->format)
                      .arg(tb.num)
                      .arg(tb.den)
                      .arg(sar.num)
                      .arg(sar.den);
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
        AVChannelLayout inLayout;
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        srcArgs = QStringLiteral("time_base=%1/%2:sample_rate=%3:sample_fmt=%4:channel_layout=%5")
                      .arg(tb.num)
                      .arg(tb.den)
                      .arg(frame->sample_rate)
                      .arg(QString::fromLatin1(av_get_sample_fmt_name(AVSampleFormat(frame->format))))
                      .arg(layoutName(inLayout));
        av_channel_layout_uninit(&inLayout);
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
    ret = avfilter_graph_config(g, nullptr);
    if (ret < 0)
        return ret;
    if (!video && enc->frame_size > 0 && !(enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
        av_buffersink_set_frame_size(s.sink, unsigned(enc->frame_size));
    return 0;
}

int ConvertTask::encodeFrame(Stream &s, AVFrame *frame, QString &error)
{
    AVCodecContext *enc = s.enc.get();
    int ret = avcodec_send_frame(enc, frame);
    if (ret < 0 && ret != AVERROR_EOF) {
        error = s.type == AVMEDIA_TYPE_VIDEO ? QStringLiteral("Video encoding failed")
                                             : QStringLiteral("Audio encoding failed");
        return ret;
    }
    AVPacket *pkt = s.packet.get();
    for (;;) {
        ret = avcodec_receive_packet(enc, pkt);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0) {
            error = s.type == AVMEDIA_TYPE_VIDEO ? QStringLiteral("Video encoding failed")
                                                 : QStringLiteral("Audio encoding failed");
            return ret;
        }
        if (s.type == AVMEDIA_TYPE_VIDEO) {
            ++s.framesEncoded;
            if (pkt->duration <= 0)
                pkt->duration = 1; // one frame: the encoder's time base is the frame interval
            size_t size = 0;
            if (const uint8_t *q = av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &size);
                q && size >= 4)
                m_quality = float(AV_RL32(q)) / FF_QP2LAMBDA;
        }
        const int64_t end =
            pkt->pts != AV_NOPTS_VALUE ? pkt->pts + std::max<int64_t>(pkt->duration, 0) : AV_NOPTS_VALUE;
        if (end != AV_NOPTS_VALUE)
            s.reachedUs = std::max(s.reachedUs.load(), av_rescale_q(end, enc->time_base, AV_TIME_BASE_Q));
        av_packet_rescale_ts(pkt, enc->time_base, s.outStream->time_base);
        pkt->stream_index = s.outStream->index;
        {
            std::lock_guard lock(m_muxLock);
            ret = av_interleaved_write_frame(m_output.get(), pkt);
        }
        if (ret < 0) {
            error = QStringLiteral("Error submitting a packet to the muxer: %1").arg(av::errorString(ret));
            return ret;
        }
    }
}

int ConvertTask::filterFrame(Stream &s, AVFrame *frame, QString &error)
{
    if (!s.graph) {
        if (!frame)
            return 0;
        const int ret = buildFilterGraph(s, frame);
        if (ret < 0) {
            error = QStringLiteral("Error initializing filters: %1").arg(av::errorString(ret));
            return ret;
        }
    }
    int ret = 0;
    if (frame) {
        if (frame->pts != AV_NOPTS_VALUE)
            s.endPts = frame->pts + std::max<int64_t>(frame->pkt_duration, 0);
        ret = av_buffersrc_add_frame_flags(s.src, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    } else {
        // Closing at the end of the last frame (not at its start) lets the frame-rate filter emit it.
        ret = av_buffersrc_close(s.src, s.endPts, AV_BUFFERSRC_FLAG_PUSH);
    }
    if (ret < 0) {
        error = QStringLiteral("Error while filtering: %1").arg(av::errorString(ret));
        return ret;
    }
    AVFrame *out = s.filtered.get();
    const AVRational sinkTb = av_buffersink_get_time_base(s.sink);
    for (;;) {
        // One input frame can become many output frames (the frame-rate filter fills a timestamp
        // gap with copies): pause, abort and progress are looked at for each of them.
        waitWhilePaused();
        if (m_abort)
            return AVERROR_EXIT;
        maybeReport(false);
        ret = av_buffersink_get_frame(s.sink, out);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0) {
            error = QStringLiteral("Error while filtering: %1").arg(av::errorString(ret));
            return ret;
        }
        if (out->pts != AV_NOPTS_VALUE)
            out->pts = av_rescale_q(out->pts, sinkTb, s.enc->time_base);
        if (s.type == AVMEDIA_TYPE_VIDEO)
            out->pict_type = AV_PICTURE_TYPE_NONE;
        if (&s == m_threadedEncode) {
            AVFrame *queued = av_frame_alloc();
            if (!queued) {
                av_frame_unref(out);
                error = QStringLiteral("Error while filtering: %1").arg(av::errorString(AVERROR(ENOMEM)));
                return AVERROR(ENOMEM);
            }
            av_frame_move_ref(queued, out);
            if (!m_filteredFrames.push(av::Frame(queued)))
                return 0; // aborted or failed elsewhere: the pipelines see it
            continue;
        }
        ret = encodeFrame(s, out, error);
        av_frame_unref(out);
        if (ret < 0)
            return ret;
    }
}

int ConvertTask::decodePacket(Stream &s, const AVPacket *pkt, QString &error)
{
    int ret = avcodec_send_packet(s.dec.get(), pkt);
    // A damaged packet is skipped, as the FFmpeg tool does; the rest of the input still converts.
    if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR_INVALIDDATA && ret != AVERROR(EAGAIN)) {
        if (ret == AVERROR(ENOMEM)) {
            error = QStringLiteral("Error while decoding stream #0:%1: %2")
                        .arg(s.inIndex)
                        .arg(av::errorString(ret));
            return ret;
        }
    }
    AVFrame *frame = s.frame.get();
    const int64_t startOffset = m_input->start_time != AV_NOPTS_VALUE
                                    ? av_rescale_q(m_input->start_time, AV_TIME_BASE_Q, s.inStream->time_base)
                                    : 0;
    for (;;) {
        ret = avcodec_receive_frame(s.dec.get(), frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0)
            return 0; // a frame the decoder could not rebuild; go on with the next packet
        frame->pts = frame->best_effort_timestamp;
        if (frame->pts != AV_NOPTS_VALUE)
            frame->pts -= startOffset;
        ret = filterFrame(s, frame, error);
        av_frame_unref(frame);
        if (ret < 0)
            return ret;
    }
}

int ConvertTask::flushStream(Stream &s, QString &error)
{
    int ret = decodePacket(s, nullptr, error);
    if (ret < 0)
        return ret;
    if (s.graph) {
        ret = filterFrame(s, nullptr, error);
        if (ret < 0)
            return ret;
    }
    if (&s == m_threadedEncode)
        return 0; // the encoding thread drains its encoder after the last queued frame
    return encodeFrame(s, nullptr, error);
}

void ConvertTask::requestAbort()
{
    {
        std::lock_guard lock(m_pauseLock);
        m_abort = true;
        m_pauseWake.notify_all();
    }
    m_videoPackets.cancel();
    m_filteredFrames.cancel();
}

void ConvertTask::setPaused(bool paused)
{
    std::lock_guard lock(m_pauseLock);
    if (paused == m_paused)
        return;
    // The time spent paused is left out of the speed.
    const auto now = std::chrono::steady_clock::now();
    if (paused)
        m_pausedSince = now;
    else
        m_pausedTotal += now - m_pausedSince;
    m_paused = paused;
    m_pauseWake.notify_all();
}

void ConvertTask::waitWhilePaused()
{
    std::unique_lock lock(m_pauseLock);
    m_pauseWake.wait(lock, [this] { return !m_paused || m_abort.load(); });
}

void ConvertTask::setFailure(const QString &error)
{
    if (m_abort)
        return; // an abort ends the task as aborted, whatever failed on the way out
    {
        std::lock_guard lock(m_errorLock);
        if (m_error.isEmpty())
            m_error = error;
    }
    m_failed = true;
    m_videoPackets.cancel();
    m_filteredFrames.cancel();
}

void ConvertTask::videoPipeline(Stream &s)
{
    bool finished = false;
    while (std::optional<av::Packet> pkt = m_videoPackets.pop(&finished)) {
        waitWhilePaused();
        if (m_abort)
            return;
        QString error;
        if (decodePacket(s, pkt->get(), error) < 0) {
            setFailure(error);
            return;
        }
    }
    if (!finished)
        return; // aborted or failed elsewhere
    QString error;
    if (flushStream(s, error) < 0)
        setFailure(error);
}

void ConvertTask::encodePipeline(Stream &s)
{
    bool finished = false;
    while (std::optional<av::Frame> frame = m_filteredFrames.pop(&finished)) {
        waitWhilePaused();
        if (m_abort)
            return;
        QString error;
        if (encodeFrame(s, frame->get(), error) < 0) {
            setFailure(error);
            return;
        }
    }
    if (!finished)
        return;
    QString error;
    if (encodeFrame(s, nullptr, error) < 0)
        setFailure(error);
}

double ConvertTask::elapsedSeconds()
{
    std::lock_guard lock(m_pauseLock);
    auto paused = m_pausedTotal;
    const auto now = std::chrono::steady_clock::now();
    if (m_paused)
        paused += now - m_pausedSince;
    return std::chrono::duration<double>(now - m_started - paused).count();
}

void ConvertTask::maybeReport(bool force)
{
    if (!m_progress)
        return;
    // Any of the task's threads may report; one at a time, and a busy one is not waited for.
    std::unique_lock reportLock(m_reportLock, std::defer_lock);
    if (force)
        reportLock.lock();
    else if (!reportLock.try_lock())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && m_reportedOnce && now - m_lastReport < std::chrono::milliseconds(m_intervalMs))
        return;
    int64_t frames = -1;
    int64_t minReached = std::numeric_limits<int64_t>::max();
    for (const auto &s : m_streams) {
        if (s->type == AVMEDIA_TYPE_VIDEO)
            frames = s->framesEncoded.load();
        const int64_t reached = s->reachedUs.load();
        if (reached > 0)
            minReached = std::min(minReached, reached);
    }
    if (frames == 0)
        return; // nothing to show before the first video frame
    if (minReached == std::numeric_limits<int64_t>::max())
        minReached = 0;
    minReached = std::max<int64_t>(minReached, 10000);
    const int64_t currentMs = minReached / 1000;
    int fps = -1;
    if (frames >= 0) {
        const double secs = elapsedSeconds();
        fps = secs > 1.0 ? int(double(frames) / secs + 0.5) : 0;
    }
    int64_t size = 0;
    if (m_output && m_output->pb) {
        // A muxer that rewrites its header at the end leaves the position there: take the file's end.
        std::lock_guard lock(m_muxLock);
        size = std::max<int64_t>(avio_tell(m_output->pb), avio_size(m_output->pb));
    }

    const float bitRate = float(double(size) * 8.0 / (double(currentMs) / 1000.0) / 1000.0);
    const int64_t totalMs = m_input->duration != AV_NOPTS_VALUE ? m_input->duration / 1000 : -1;
    m_lastReport = now;
    m_reportedOnce = true;
    m_progress(int(frames), fps, currentMs, m_quality.load(), bitRate, size, totalMs);
}

ConvertTask::Result ConvertTask::run(QString &error, const ProgressFn &progress, int intervalMs)
{
    m_progress = progress;
    m_intervalMs = intervalMs;
    m_started = std::chrono::steady_clock::now();
    if (!m_output) {
        error = QStringLiteral("Output file is not set up");
        return Result::Failed;
    }
    AVFormatContext *oc = m_output.get();
    int ret = avformat_write_header(oc, m_muxOptions.ptr());
    if (ret < 0) {
        if (m_abort)
            return Result::Aborted;
        error = QStringLiteral("Could not write header for output file #0 (incorrect codec parameters ?): %1")
                    .arg(av::errorString(ret));
        return Result::Failed;
    }
    m_headerWritten = true;
    std::vector<Stream *> byInput(m_input->nb_streams, nullptr);
    for (auto &s : m_streams)
        byInput[s->inIndex] = s.get();
    Stream *threadedVideo = nullptr;
    if (m_streams.size() > 1)
        for (auto &s : m_streams)
            if (s->type == AVMEDIA_TYPE_VIDEO)
                threadedVideo = s.get();
    // The video encoder, or the only stream's audio encoder, runs on a thread of its own.
    if (threadedVideo)
        m_threadedEncode = threadedVideo;
    else if (m_streams.size() == 1 && m_streams.front()->type == AVMEDIA_TYPE_AUDIO)
        m_threadedEncode = m_streams.front().get();
    std::thread encodeThread;
    if (m_threadedEncode)
        encodeThread = std::thread(&ConvertTask::encodePipeline, this, std::ref(*m_threadedEncode));
    std::thread videoThread;
    if (threadedVideo)
        videoThread = std::thread(&ConvertTask::videoPipeline, this, std::ref(*threadedVideo));

    av::Packet holder(av_packet_alloc());
    AVPacket *pkt = holder.get();
    bool endOfInput = false;
    while (!m_failed) {
        waitWhilePaused();
        if (m_abort)
            break;
        ret = av_read_frame(m_input.get(), pkt);
        if (ret == AVERROR_EOF) {
            endOfInput = true;
            break;
        }
        if (ret < 0) {
            if (m_abort)
                break;
            if (ret == AVERROR_INVALIDDATA)
                continue; // the demuxer skips a damaged part
            // A read error at the end of a truncated file ends the input, as in the FFmpeg tool.
            endOfInput = true;
            break;
        }
        Stream *s = pkt->stream_index < int(byInput.size()) ? byInput[pkt->stream_index] : nullptr;
        if (s && s == threadedVideo) {
            AVPacket *queued = av_packet_clone(pkt);
            av_packet_unref(pkt);
            if (!queued) {
                setFailure(QStringLiteral("Error while reading input: out of memory"));
                break;
            }
            m_videoPackets.push(av::Packet(queued));
        } else {
            QString streamError;
            ret = s ? decodePacket(*s, pkt, streamError) : 0;
            av_packet_unref(pkt);
            if (ret < 0) {
                setFailure(streamError);
                break;
            }
        }
        maybeReport(false);
    }
    if (endOfInput && !m_failed && !m_abort) {
        for (auto &s : m_streams) {
            if (s.get() == threadedVideo)
                continue;
            QString streamError;
            if (flushStream(*s, streamError) < 0) {
                setFailure(streamError);
                break;
            }
        }
    }
    if (videoThread.joinable()) {
        m_videoPackets.finish();
        videoThread.join();
    }
    if (encodeThread.joinable()) {
        m_filteredFrames.finish();
        encodeThread.join();
    }

    Result result = m_failed ? Result::Failed : (m_abort && !endOfInput ? Result::Aborted : Result::Finished);
    if (result == Result::Finished && m_abort)
        result = Result::Aborted; // the abort came while the last frames were flushed
    if (result == Result::Failed) {
        std::lock_guard lock(m_errorLock);
        error = m_error;
    }
    ret = av_write_trailer(oc);
    m_headerWritten = false;
    if (ret < 0 && result == Result::Finished) {
        error = QStringLiteral("Error writing trailer of %1: %2").arg(m_outputPath, av::errorString(ret));
        result = Result::Failed;
    }
    if (oc->pb)
        avio_flush(oc->pb);
    if (result != Result::Failed)
        maybeReport(true);
    return result;
}

void ConvertTask::resetOutput()
{
    m_streams.clear();
    m_output.reset();
}

void ConvertTask::closeFiles()
{
    m_streams.clear();
    m_input.reset();
    const bool hadOutput = m_output != nullptr;
    const bool wroteFile = hadOutput && !(m_output->oformat->flags & AVFMT_NOFILE) && m_output->pb;
    m_output.reset();
    if (hadOutput && wroteFile) {
        // Only a regular file is removed: an output on a device stays whatever it reports.
        const QFileInfo fi(m_outputPath);
        if (fi.isFile() && fi.size() == 0)
            QFile::remove(m_outputPath);
    }
}
