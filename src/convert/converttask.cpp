#include "converttask.h"

#include "converttaskstream.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <limits>
#include <thread>

namespace {

Q_LOGGING_CATEGORY(lcConvert, "vireo.convert", QtWarningMsg)

// Frames decoded past the input's probed length plus this margin are not converted: one damaged
// timestamp would otherwise have the frame-rate filter fill the disk with copies.
constexpr int64_t EndMarginUs = 5 * AV_TIME_BASE;
// Failed reads in a row at one input position after which the input counts as ended.
constexpr int MaxStuckReads = 64;

// The PCM encoders: they copy samples into place and nothing more.
bool onlyLaysOutSamples(AVCodecID id)
{
    return id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT;
}

} // namespace

ConvertTask::ConvertTask() = default;

ConvertTask::~ConvertTask()
{
    closeFiles();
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
        keepDecodingTimeIncreasing(s, pkt);
        {
            std::lock_guard lock(m_muxLock);
            ret = av_interleaved_write_frame(m_output.get(), pkt);
            // A write the disk refused (full, too large) shows in the I/O context, not always in
            // the result: the task stops there instead of converting the rest for nothing.
            if (ret >= 0 && m_output->pb && m_output->pb->error < 0)
                ret = m_output->pb->error;
            if (ret >= 0)
                ++m_packetsWritten;
        }
        if (ret < 0) {
            error = QStringLiteral("Error submitting a packet to the muxer: %1").arg(av::errorString(ret));
            return ret;
        }
    }
}

void ConvertTask::keepDecodingTimeIncreasing(Stream &s, AVPacket *pkt)
{
    // As the FFmpeg tool does: a decoding time that does not move forward (a joint whose times step
    // back, a damaged packet) is moved just past the last one; the muxer would refuse it.
    const int flags = m_output->oformat->flags;
    if ((flags & AVFMT_NOTIMESTAMPS) || pkt->dts == AV_NOPTS_VALUE)
        return;
    if (s.lastDts != AV_NOPTS_VALUE) {
        const int64_t least = s.lastDts + ((flags & AVFMT_TS_NONSTRICT) ? 0 : 1);
        if (pkt->dts < least) {
            ++s.repairs.shiftedPackets;
            if (pkt->pts != AV_NOPTS_VALUE && pkt->pts >= pkt->dts)
                pkt->pts = std::max(pkt->pts, least);
            pkt->dts = least;
        }
    }
    s.lastDts = pkt->dts;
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

void ConvertTask::prepareStreams()
{
    const AVFormatContext *ic = m_input.get();
    // A length estimated from the bit rate may be far too short: no end is set from it.
    const bool knownLength = ic->duration != AV_NOPTS_VALUE && ic->duration > 0 &&
                             ic->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    for (auto &s : m_streams) {
        const AVRational tb = s->inStream->time_base;
        s->startOffset =
            ic->start_time != AV_NOPTS_VALUE ? av_rescale_q(ic->start_time, AV_TIME_BASE_Q, tb) : 0;
        s->endLimit =
            knownLength ? av_rescale_q(ic->duration + EndMarginUs, AV_TIME_BASE_Q, tb) : AV_NOPTS_VALUE;
        if (s->type == AVMEDIA_TYPE_VIDEO) {
            AVRational rate = av_guess_frame_rate(m_input.get(), s->inStream, nullptr);
            if (rate.num <= 0 || rate.den <= 0)
                rate = s->enc->framerate;
            s->frameInterval = std::max<int64_t>(av_rescale_q(1, av_inv_q(rate), tb), 1);
        }
    }
}

bool ConvertTask::readPacket(AVPacket *pkt, bool &endOfInput)
{
    int stuck = 0;
    int64_t stuckAt = -1;
    for (;;) {
        const int ret = av_read_frame(m_input.get(), pkt);
        if (ret >= 0)
            return true;
        if (m_abort)
            return false;
        if (ret == AVERROR_INVALIDDATA) {
            // The demuxer skips a damaged part; one that no longer moves forward ends the input.
            const int64_t at = m_input->pb ? avio_tell(m_input->pb) : -1;
            stuck = at == stuckAt ? stuck + 1 : 0;
            stuckAt = at;
            if (stuck < MaxStuckReads)
                continue;
            qCWarning(lcConvert, "%s: the input stopped moving at byte %lld; treated as its end",
                      qUtf8Printable(m_inputPath), static_cast<long long>(at));
        }
        // The end, or a read error at the end of a truncated file: the input ends, as in the
        // FFmpeg tool.
        endOfInput = true;
        return false;
    }
}

void ConvertTask::logRepairs() const
{
    for (const auto &s : m_streams) {
        const Stream::Repairs &r = s->repairs;
        const AudioFramer::Counts &a = s->framer.counts();
        QStringList done;
        const auto note = [&done](int64_t count, const char *what) {
            if (count > 0)
                done.append(QStringLiteral("%1 %2").arg(count).arg(QLatin1String(what)));
        };
        note(r.graphRebuilds, "changes of frame size, format, rate or channel layout");
        note(r.beyondEnd, "frames dropped past the input's end");
        note(r.notIncreasing, "frames dropped for a time not moving forward");
        note(a.droppedFrames, "audio frames dropped for overlapping what came before");
        note(a.cutSamples, "audio samples cut for overlapping");
        note(a.silenceSamples, "samples of silence filling gaps");
        note(a.jumps, "gaps too long to fill");
        note(r.shiftedPackets, "packets whose time was moved forward");
        if (!done.isEmpty())
            qCWarning(lcConvert, "%s, output stream #0:%d: %s", qUtf8Printable(m_outputPath),
                      s->outStream->index, qUtf8Printable(done.join(QStringLiteral(", "))));
    }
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
    int ret = 0;
    prepareStreams();
    std::vector<Stream *> byInput(m_input->nb_streams, nullptr);
    Stream *video = nullptr;
    for (auto &s : m_streams) {
        byInput[s->inIndex] = s.get();
        if (s->type == AVMEDIA_TYPE_VIDEO)
            video = s.get();
    }
    // The video encoder, or the only stream's audio encoder, runs on a thread of its own; with
    // audio as well, so do the video's decoder and filters. An encoder that only lays out samples
    // (PCM) costs less than handing it each frame, and stays on the demuxing thread.
    m_threadedEncode = video ? video : m_streams.front().get();
    if (!video && onlyLaysOutSamples(m_threadedEncode->enc->codec_id))
        m_threadedEncode = nullptr;
    Stream *threadedVideo = video && m_streams.size() > 1 ? video : nullptr;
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
        if (m_abort || !readPacket(pkt, endOfInput))
            break;
        Stream *s = pkt->stream_index < int(byInput.size()) ? byInput[pkt->stream_index] : nullptr;
        if (s && s == threadedVideo) {
            av::Packet queued(av_packet_alloc());
            if (!queued) {
                av_packet_unref(pkt);
                setFailure(QStringLiteral("Error while reading input: out of memory"));
                break;
            }
            av_packet_move_ref(queued.get(), pkt);
            m_videoPackets.push(std::move(queued));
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
    m_filteredFrames.finish();
    if (encodeThread.joinable())
        encodeThread.join();

    Result result = m_failed ? Result::Failed : (m_abort && !endOfInput ? Result::Aborted : Result::Finished);
    if (result == Result::Finished && m_abort)
        result = Result::Aborted; // the abort came while the last frames were flushed
    if (result == Result::Failed) {
        std::lock_guard lock(m_errorLock);
        error = m_error;
    }
    ret = av_write_trailer(oc);
    if (ret >= 0 && oc->pb) {
        avio_flush(oc->pb);
        ret = oc->pb->error;
    }
    if (ret < 0 && result == Result::Finished) {
        error = QStringLiteral("Error writing trailer of %1: %2").arg(m_outputPath, av::errorString(ret));
        result = Result::Failed;
    }
    if (result == Result::Finished && m_packetsWritten == 0) {
        // An input without one frame to convert (a download cut off after its headers): the empty
        // output is deleted, so the task must not end as if there were a file to show.
        error = QStringLiteral("Output file is empty, nothing was encoded");
        result = Result::Failed;
    }
    logRepairs();
    if (result != Result::Failed)
        maybeReport(true);
    return result;
}

void ConvertTask::resetOutput()
{
    m_streams.clear();
    m_output.reset();
    if (m_createdOutput && QFileInfo(m_outputPath).isFile())
        QFile::remove(m_outputPath);
    m_createdOutput = false;
}

void ConvertTask::closeFiles()
{
    m_streams.clear();
    if (m_input) {
        m_input->opaque = nullptr; // a probe may still hold the file after the task has gone
        m_input.reset();
    }
    m_output.reset();
    if (m_createdOutput) {
        // An output that never got a frame, or of which nothing reached the disk (full from the
        // start), is of no use, and its name would push the next attempt to "(1)". Only a regular
        // file is removed: an output on a device stays.
        const QFileInfo info(m_outputPath);
        if (info.isFile() && (m_packetsWritten == 0 || info.size() == 0))
            QFile::remove(m_outputPath);
    }
}
