/*
 * Regroups decoded audio into fixed-size frames through one sample FIFO, keeping the timestamps
 * contiguous. init sizes the FIFO and builds one frame-long silent frame. push compares each
 * frame's pts with where the held audio ends: it appends it, cuts its overlap, or inserts silence
 * or a jump marker first. pull hands out whole frames and moves the head pts forward. A pending
 * jump is taken over in pull once the samples held before it have gone out.
 */
#include "audioframer.h"

#include <algorithm>
#include <vector>

AudioFramer::~AudioFramer()
{
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    av_channel_layout_uninit(&m_layout);
}

int AudioFramer::init(AVSampleFormat format, const AVChannelLayout &layout, int sampleRate, int frameSize)
{
    m_format = format;
    m_rate = sampleRate;
    // A non-positive size falls back to 1024; the FIFO starts with room for two frames.
    m_frameSize = frameSize > 0 ? frameSize : 1024;
    int ret = av_channel_layout_copy(&m_layout, &layout);
    if (ret < 0)
        return ret;
    m_fifo = av_audio_fifo_alloc(format, layout.nb_channels, m_frameSize * 2);
    // The silent frame is allocated with the object, so it is only checked here.
    if (!m_fifo || !m_silence)
        return AVERROR(ENOMEM);
    m_silence->format = format;
    m_silence->sample_rate = sampleRate;
    m_silence->nb_samples = m_frameSize;
    if ((ret = av_channel_layout_copy(&m_silence->ch_layout, &layout)) < 0 ||
        (ret = av_frame_get_buffer(m_silence.get(), 0)) < 0)
        return ret;
    // The silent frame holds exactly m_frameSize samples, which is why writeSilence writes in
    // chunks no longer than that.
    return av_samples_set_silence(m_silence->extended_data, 0, m_frameSize, layout.nb_channels, format);
}

int AudioFramer::write(AVFrame *frame, int offset, int samples)
{
    const bool planar = av_sample_fmt_is_planar(m_format);
    const int channels = m_layout.nb_channels;
    // Bytes per sample position in one plane. For interleaved s16 stereo this is 2 × 2 = 4, so
    // offset 10 starts 40 bytes in. A planar format has one plane per channel and 2 bytes per
    // step.
    const int stride = av_get_bytes_per_sample(m_format) * (planar ? 1 : channels);
    std::vector<void *> planes(size_t(planar ? channels : 1));
    for (size_t i = 0; i < planes.size(); ++i)
        planes[i] = frame->extended_data[i] + ptrdiff_t(offset) * stride;
    const int ret = av_audio_fifo_write(m_fifo, planes.data(), samples);
    return ret < 0 ? ret : 0;
}

// The silent frame is reused for each chunk. For example, 2500 samples with frameSize 1024 go in
// as 1024, 1024 and 452.
int AudioFramer::writeSilence(int64_t samples)
{
    while (samples > 0) {
        const int n = int(std::min<int64_t>(samples, m_frameSize));
        const int ret = write(m_silence.get(), 0, n);
        if (ret < 0)
            return ret;
        samples -= n;
    }
    return 0;
}

// For example, 2500 held with frameSize 1024 leaves part 452, so 572 samples of silence bring the
// FIFO to 3072, a whole number of frames.
int AudioFramer::padToFrame()
{
    const int held = av_audio_fifo_size(m_fifo);
    const int part = held % m_frameSize;
    if (part == 0)
        return 0;
    m_counts.silenceSamples += m_frameSize - part;
    return writeSilence(m_frameSize - part);
}

int AudioFramer::push(const AVFrame *frame)
{
    const int n = frame->nb_samples;
    if (n <= 0)
        return 0;
    AVFrame *in = const_cast<AVFrame *>(frame); // read only: its sample planes are copied
    // The first frame fixes the line; a frame without a pts starts it at 0.
    if (m_headPts == AV_NOPTS_VALUE) {
        m_headPts = frame->pts == AV_NOPTS_VALUE ? 0 : frame->pts;
        return write(in, 0, n);
    }
    const int64_t next = m_headPts + av_audio_fifo_size(m_fifo);
    const int64_t pts = frame->pts == AV_NOPTS_VALUE ? next : frame->pts;
    const int64_t d = pts - next;
    // At 48000 Hz the tolerance is 4800 samples, so small jitter is absorbed without cutting or
    // padding.
    const auto tolerance = int64_t(Tolerance * m_rate);
    if (d >= -tolerance && d <= tolerance)
        return write(in, 0, n);
    if (d < 0) {
        // For example, n = 1024 and d = -300 cuts 300 and writes the 724 samples from offset 300.
        const int cut = int(std::min<int64_t>(n, -d));
        m_counts.cutSamples += cut;
        if (cut == n) {
            ++m_counts.droppedFrames;
            return 0;
        }
        return write(in, cut, n - cut);
    }
    int ret = 0;
    if (d <= int64_t(MaxSilence * m_rate)) {
        m_counts.silenceSamples += d;
        ret = writeSilence(d);
    } else {
        ++m_counts.jumps;
        ret = padToFrame();
        if (ret < 0)
            return ret;
        // Only whole frames are held now. With none held, the head moves at once; otherwise pull
        // switches to pts after these samples are out. This is why every ready frame must be
        // pulled before the next push: then next is computed from the new head.
        m_beforeJump = av_audio_fifo_size(m_fifo);
        if (m_beforeJump == 0)
            m_headPts = pts;
        else
            m_jumpPts = pts;
    }
    return ret < 0 ? ret : write(in, 0, n);
}

int AudioFramer::pull(AVFrame *out, bool end)
{
    av_frame_unref(out);
    const int held = av_audio_fifo_size(m_fifo);
    // Without end, a partial frame waits for more samples.
    if (held == 0 || (held < m_frameSize && !end))
        return 0;
    const int n = std::min(held, m_frameSize);
    out->format = m_format;
    out->sample_rate = m_rate;
    out->nb_samples = n;
    int ret = av_channel_layout_copy(&out->ch_layout, &m_layout);
    if (ret < 0 || (ret = av_frame_get_buffer(out, 0)) < 0)
        return ret;
    ret = av_audio_fifo_read(m_fifo, reinterpret_cast<void **>(out->extended_data), n);
    if (ret < 0)
        return ret;
    // The frame's pts is the head; the head then advances by its sample count.
    out->pts = m_headPts;
    m_headPts += n;
    if (m_beforeJump > 0) {
        m_beforeJump -= n;
        if (m_beforeJump <= 0) {
            m_beforeJump = 0;
            m_headPts = m_jumpPts;
        }
    }
    return 1;
}
