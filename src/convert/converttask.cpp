#include "converttask.h"

#include "tavprobe.h"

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

namespace {

// The settings of one output after the format row, the radio choices and the disc preset.
struct Effective
{
    QString container;
    QString videoEncoder;
    QString audioEncoder;
    QString frameSize;
    QString frameRate;
    int channels = -1;
    int sampleRate = -1;
    int64_t audioBitRate = -1;
    AVRational aspect{0, 0};
    bool monoToStereo = false;
    bool forceStereo = false;
    std::vector<std::pair<const char *, QString>> videoOptions;
    std::vector<std::pair<const char *, QString>> muxOptions;
};

// Encoders named by the settings that an installation may lack, with the codec to use instead.
AVCodecID substituteCodec(const QString &name)
{
    if (name == QLatin1String("libfaac") || name == QLatin1String("libfdk_aac"))
        return AV_CODEC_ID_AAC;
    if (name == QLatin1String("libxvid"))
        return AV_CODEC_ID_MPEG4;
    if (name == QLatin1String("libx264"))
        return AV_CODEC_ID_H264;
    if (name == QLatin1String("libmp3lame"))
        return AV_CODEC_ID_MP3;
    if (name == QLatin1String("libtheora"))
        return AV_CODEC_ID_THEORA;
    return AV_CODEC_ID_NONE;
}

const AVCodec *findEncoder(const QString &name)
{
    if (const AVCodec *c = avcodec_find_encoder_by_name(name.toUtf8().constData()))
        return c;
    const AVCodecID id = substituteCodec(name);
    return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
}

// Norm from a frame rate: 1 pal, 2 ntsc, 0 undecided.
int normFromRate(AVRational r)
{
    if (r.num <= 0 || r.den <= 0)
        return 0;
    const long v = std::lround(av_q2d(r) * 1000);
    if (v == 25000)
        return 1;
    if (v == 29970 || v == 23976)
        return 2;
    return 0;
}

QString layoutName(const AVChannelLayout &layout)
{
    char buf[128] = {};
    av_channel_layout_describe(&layout, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// Seconds since 1970 UTC of a local date-time given in days since 1899-12-30.
int64_t unixFromDateTime(double days)
{
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    const QDateTime local = epoch.addMSecs(qint64(std::llround(days * 86400000.0)));
    return local.toSecsSinceEpoch();
}

QString isoTime(int64_t secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.000000Z"));
}

QByteArray localUrl(const QString &path)
{
    return QByteArrayLiteral("file:") + av::pathBytes(path);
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

bool ConvertTask::openInput(const QString &path, const TInputOptions &options, QString &error)
{
    m_inputPath = path;
    av::Dictionary demuxOptions;
    const QStringList lines = options.EngineOptions.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        const QString name = (eq < 0 ? line : line.left(eq)).trimmed();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        if (name == QLatin1String("vn"))
            m_dropInputVideo = value != QLatin1String("0");
        else if (!name.isEmpty())
            demuxOptions.set(name.toUtf8().constData(), value);
    }
    const AVInputFormat *fmt = nullptr;
    if (!options.SourceFormat.isEmpty()) {
        fmt = av_find_input_format(options.SourceFormat.toUtf8().constData());
        if (!fmt) {
            error = QStringLiteral("Unknown input format: %1").arg(options.SourceFormat);
            return false;
        }
    }
    AVFormatContext *ctx = avformat_alloc_context();
    if (!ctx) {
        error = path + QStringLiteral(": memory allocation error occurred");
        return false;
    }
    ctx->interrupt_callback = {&ConvertTask::interruptCallback, this};
    int ret = avformat_open_input(&ctx, localUrl(path).constData(), fmt, demuxOptions.ptr());
    if (ret < 0) {
        error = TAVProbe::OpenErrorText(path, ret);
        return false;
    }
    m_input.reset(ctx);
    ret = avformat_find_stream_info(ctx, nullptr);
    if (ret < 0) {
        error = path + QStringLiteral(": could not find codec parameters");
        return false;
    }
    return true;
}

bool ConvertTask::addStream(AVMediaType type, int inIndex, const QString &encoderName, QString &error)
{
    AVFormatContext *oc = m_output.get();
    const int outIndex = int(oc->nb_streams);
    const AVCodec *encoder = nullptr;
    if (!encoderName.isEmpty()) {
        encoder = findEncoder(encoderName);
        if (!encoder) {
            error = QStringLiteral("Unknown encoder '%1'").arg(encoderName);
            return false;
        }
    } else {
        const AVCodecID id = av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, type);
        encoder = avcodec_find_encoder(id);
        if (!encoder) {
            error =
                QStringLiteral("Automatic encoder selection failed for output stream #0:%1. Default encoder "
                               "for format %2 (codec %3) is probably disabled. Please choose an encoder "
                               "manually.")
                    .arg(outIndex)
                    .arg(QString::fromLatin1(oc->oformat->name), QString::fromLatin1(avcodec_get_name(id)));
            return false;
        }
    }
    if (encoder->type != type) {
        error = QStringLiteral("Invalid encoder type '%1'").arg(encoderName);
        return false;
    }

    auto s = std::make_unique<Stream>();
    s->type = type;
    s->inIndex = inIndex;
    s->inStream = m_input->streams[inIndex];
    const AVCodec *decoder = avcodec_find_decoder(s->inStream->codecpar->codec_id);
    if (!decoder) {
        error = QStringLiteral("Decoder (codec %1) not found for input stream #0:%2")
                    .arg(QString::fromLatin1(avcodec_get_name(s->inStream->codecpar->codec_id)))
                    .arg(inIndex);
        return false;
    }
    s->dec.reset(avcodec_alloc_context3(decoder));
    s->enc.reset(avcodec_alloc_context3(encoder));
    if (!s->dec || !s->enc) {
        error = QStringLiteral("Error allocating the codec contexts");
        return false;
    }
    int ret = avcodec_parameters_to_context(s->dec.get(), s->inStream->codecpar);
    if (ret >= 0) {
        s->dec->pkt_timebase = s->inStream->time_base;
        s->dec->thread_count = 0;
        ret = avcodec_open2(s->dec.get(), decoder, nullptr);
    }
    if (ret < 0) {
        error = QStringLiteral("Error while opening decoder for input stream #0:%1 : %2")
                    .arg(inIndex)
                    .arg(av::errorString(ret));
        return false;
    }
    s->outStream = avformat_new_stream(oc, nullptr);
    if (!s->outStream) {
        error = QStringLiteral("Could not allocate output stream");
        return false;
    }
    m_streams.push_back(std::move(s));
    return true;
}

bool ConvertTask::configureOutput(const QString &path, const TOutputOptions &o, QString &error)
{
    if (!m_input) {
        error = QStringLiteral("No input file is open");
        return false;
    }
    m_outputPath = path;
    AVFormatContext *ic = m_input.get();
    int videoIn = -1;
    int audioIn = -1;
    if (!m_dropInputVideo)
        videoIn = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIn >= 0 && (ic->streams[videoIn]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        videoIn = -1;
    audioIn = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, videoIn, nullptr, 0);
    if (videoIn < 0)
        videoIn = -1;
    if (audioIn < 0)
        audioIn = -1;

    Effective e;
    e.container = o.ContainerName;
    e.videoEncoder = o.VideoEncoder;
    e.audioEncoder = o.AudioEncoder;
    e.frameSize = o.ZovirAize;
    e.frameRate = o.VideoRate;
    e.channels = o.ChannelCount;
    e.sampleRate = o.SampleRateHz;
    e.audioBitRate = o.AudioBitsPerSecond;

    if (o.DiscKind >= 1 && o.DiscKind <= 3) {
        if (videoIn < 0 || o.NoVideo) {
            error = QStringLiteral("frame_rate is invalid.");
            return false;
        }
        int norm = o.DiscNorm == 1 ? 1 : (o.DiscNorm == 2 ? 2 : 0);
        if (norm == 0) {
            AVRational known{0, 0};
            if (!o.VideoRate.isEmpty())
                av_parse_video_rate(&known, o.VideoRate.toUtf8().constData());
            else
                known = ic->streams[videoIn]->avg_frame_rate;
            norm = normFromRate(known);
        }
        for (unsigned i = 0; norm == 0 && i < ic->nb_streams; ++i) {
            const AVStream *st = ic->streams[i];
            if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            norm = normFromRate(st->r_frame_rate);
        }
        if (norm == 0)
            norm = o.DiscNormFallback == 1 ? 1 : 2;
        const bool pal = norm == 1;
        static const char *const kinds[] = {"vcd", "svcd", "dvd"};
        const int k = o.DiscKind - 1;
        e.container = QLatin1String(kinds[k]);
        e.videoEncoder = k == 0 ? QStringLiteral("mpeg1video") : QStringLiteral("mpeg2video");
        e.audioEncoder = k == 2 ? QStringLiteral("ac3") : QStringLiteral("mp2");
        static const char *const palSizes[] = {"352x288", "480x576", "720x576"};
        static const char *const ntscSizes[] = {"352x240", "480x480", "720x480"};
        e.frameSize = QLatin1String(pal ? palSizes[k] : ntscSizes[k]);
        e.frameRate = pal ? QStringLiteral("25") : QStringLiteral("30000/1001");
        e.videoOptions.push_back({"g", pal ? QStringLiteral("15") : QStringLiteral("18")});
        static const char *const bitRates[] = {"1150000", "2040000", "6000000"};
        static const char *const maxRates[] = {"1150000", "2516000", "9000000"};
        static const char *const minRates[] = {"1150000", "0", "0"};
        static const char *const bufSizes[] = {"327680", "1835008", "1835008"};
        e.videoOptions.push_back({"b", QLatin1String(bitRates[k])});
        e.videoOptions.push_back({"maxrate", QLatin1String(maxRates[k])});
        e.videoOptions.push_back({"minrate", QLatin1String(minRates[k])});
        e.videoOptions.push_back({"bufsize", QLatin1String(bufSizes[k])});
        if (k == 1)
            e.videoOptions.push_back({"scan_offset", QStringLiteral("1")});
        e.audioBitRate = k == 2 ? 448000 : 224000;
        e.sampleRate = k == 2 ? 48000 : 44100;
        if (k == 0)
            e.channels = 2;
        else
            e.monoToStereo = true;
        e.muxOptions.push_back({"packetsize", k == 2 ? QStringLiteral("2048") : QStringLiteral("2324")});
        if (k != 1)
            e.muxOptions.push_back(
                {"muxrate", k == 0 ? QStringLiteral("1411200") : QStringLiteral("10080000")});
        if (k == 0)
            e.muxOptions.push_back({"preload", QStringLiteral("440000")});
        e.aspect = k == 2 ? AVRational{16, 9} : AVRational{4, 3};
    }

    const AVOutputFormat *ofmt = nullptr;
    if (!e.container.isEmpty()) {
        ofmt = av_guess_format(e.container.toUtf8().constData(), nullptr, nullptr);
        if (!ofmt) {
            error = QStringLiteral("Requested output format '%1' is not a suitable output format")
                        .arg(e.container);
            return false;
        }
    }
    AVFormatContext *oc = nullptr;
    int ret = avformat_alloc_output_context2(&oc, ofmt, nullptr, av::pathBytes(path).constData());
    if (ret < 0 || !oc) {
        error = QStringLiteral("Unable to find a suitable output format for '%1'").arg(path);
        return false;
    }
    // The output takes no interrupt callback: an aborted task still flushes what it converted.
    m_output.reset(oc);

    const bool wantVideo = videoIn >= 0 && !o.NoVideo &&
                           (!e.videoEncoder.isEmpty() || oc->oformat->video_codec != AV_CODEC_ID_NONE);
    const bool wantAudio =
        audioIn >= 0 && (!e.audioEncoder.isEmpty() || oc->oformat->audio_codec != AV_CODEC_ID_NONE);
    if (!wantVideo && !wantAudio) {
        error = QStringLiteral("Output file #0 does not contain any stream");
        return false;
    }

    if (wantVideo) {
        if (!addStream(AVMEDIA_TYPE_VIDEO, videoIn, e.videoEncoder, error))
            return false;
        Stream &s = *m_streams.back();
        AVCodecContext *enc = s.enc.get();
        const AVCodecParameters *par = s.inStream->codecpar;
        int w = par->width, h = par->height;
        if (!e.frameSize.isEmpty() && av_parse_video_size(&w, &h, e.frameSize.toUtf8().constData()) < 0) {
            error = QStringLiteral("Invalid frame size: %1.").arg(e.frameSize);
            return false;
        }
        AVRational rate{0, 0};
        if (!e.frameRate.isEmpty()) {
            if (av_parse_video_rate(&rate, e.frameRate.toUtf8().constData()) < 0) {
                error = QStringLiteral("Invalid framerate value: %1").arg(e.frameRate);
                return false;
            }
        } else {
            rate = s.inStream->avg_frame_rate;
            if (rate.num <= 0 || rate.den <= 0)
                rate = s.inStream->r_frame_rate;
            if (rate.num <= 0 || rate.den <= 0)
                rate = {25, 1};
        }
        if (enc->codec->supported_framerates)
            rate = enc->codec
                       ->supported_framerates[av_find_nearest_q_idx(rate, enc->codec->supported_framerates)];
        enc->width = w;
        enc->height = h;
        enc->framerate = rate;
        enc->time_base = av_inv_q(rate);
        const AVPixelFormat inFmt = par->format >= 0 ? AVPixelFormat(par->format) : AV_PIX_FMT_YUV420P;
        enc->pix_fmt = enc->codec->pix_fmts
                           ? avcodec_find_best_pix_fmt_of_list(enc->codec->pix_fmts, inFmt, 0, nullptr)
                           : inFmt;
        if (e.aspect.num > 0) {
            enc->sample_aspect_ratio = av_mul_q(e.aspect, AVRational{h, w});
        } else if (par->sample_aspect_ratio.num > 0 && par->width > 0 && par->height > 0) {
            enc->sample_aspect_ratio =
                av_mul_q(par->sample_aspect_ratio, AVRational{h * par->width, w * par->height});
        }
        s.outStream->sample_aspect_ratio = enc->sample_aspect_ratio;
        enc->thread_count = 0;
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av::Dictionary opts;
        for (const auto &[key, value] : e.videoOptions)
            opts.set(key, value);
        ret = avcodec_open2(enc, enc->codec, opts.ptr());
        if (ret < 0) {
            error = QStringLiteral("Error while opening codec for output stream #0.%1 - maybe incorrect "
                                   "parameters such as bit_rate, rate, width or height")
                        .arg(s.outStream->index);
            return false;
        }
    }
    if (wantAudio) {
        if (!addStream(AVMEDIA_TYPE_AUDIO, audioIn, e.audioEncoder, error))
            return false;
        Stream &s = *m_streams.back();
        AVCodecContext *enc = s.enc.get();
        const AVCodecParameters *par = s.inStream->codecpar;
        int rate = e.sampleRate > 0 ? e.sampleRate : par->sample_rate;
        if (const int *rates = enc->codec->supported_samplerates) {
            int best = rates[0];
            for (const int *r = rates; *r; ++r)
                if (std::abs(*r - rate) < std::abs(best - rate))
                    best = *r;
            rate = best;
        }
        int channels = e.channels > 0 ? e.channels : par->ch_layout.nb_channels;
        if (e.monoToStereo && channels == 1)
            channels = 2;
        if (channels <= 0)
            channels = 2;
        AVChannelLayout layout;
        av_channel_layout_default(&layout, channels);
        if (const AVChannelLayout *layouts = enc->codec->ch_layouts) {
            // The requested layout, else the one with the nearest channel count (more on a tie), as
            // the FFmpeg tool's format negotiation picks it: 5.1 input to an MP2 encoder gives stereo.
            const AVChannelLayout *pick = nullptr;
            for (const AVChannelLayout *l = layouts; l->nb_channels; ++l) {
                if (!av_channel_layout_compare(l, &layout)) {
                    pick = l;
                    break;
                }
                if (!pick) {
                    pick = l;
                    continue;
                }
                const int d = std::abs(l->nb_channels - channels);
                const int best = std::abs(pick->nb_channels - channels);
                if (d < best || (d == best && l->nb_channels > pick->nb_channels))
                    pick = l;
            }
            av_channel_layout_uninit(&layout);
            av_channel_layout_copy(&layout, pick);
        }
        av_channel_layout_copy(&enc->ch_layout, &layout);
        av_channel_layout_uninit(&layout);
        enc->sample_rate = rate;
        const AVSampleFormat inFmt = AVSampleFormat(par->format);
        enc->sample_fmt = enc->codec->sample_fmts ? enc->codec->sample_fmts[0] : inFmt;
        if (enc->codec->sample_fmts)
            for (const AVSampleFormat *f = enc->codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
                if (*f == inFmt)
                    enc->sample_fmt = inFmt;
        if (e.audioBitRate > 0)
            enc->bit_rate = e.audioBitRate;
        enc->time_base = AVRational{1, rate};
        enc->thread_count = 0;
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ret = avcodec_open2(enc, enc->codec, nullptr);
        if (ret < 0) {
            error = QStringLiteral("Error while opening codec for output stream #0.%1 - maybe incorrect "
                                   "parameters such as bit_rate, rate, width or height")
                        .arg(s.outStream->index);
            return false;
        }
    }
    for (auto &s : m_streams) {
        ret = avcodec_parameters_from_context(s->outStream->codecpar, s->enc.get());
        if (ret < 0) {
            error = QStringLiteral("Error initializing the output stream codec parameters.");
            return false;
        }
        s->outStream->time_base = s->enc->time_base;
        if (s->type == AVMEDIA_TYPE_VIDEO)
            s->outStream->avg_frame_rate = s->enc->framerate;
    }
    for (const auto &[key, value] : e.muxOptions)
        m_muxOptions.set(key, value);

    if (!o.TitleText.isEmpty())
        av_dict_set(&oc->metadata, "title", o.TitleText.left(512).toUtf8().constData(), 0);
    if (o.StampTime >= 0) {
        const int64_t secs =
            o.StampTime == 0 ? QDateTime::currentSecsSinceEpoch() : unixFromDateTime(o.StampTime);
        av_dict_set(&oc->metadata, "creation_time", isoTime(secs).toUtf8().constData(), 0);
    }

    if (!(oc->oformat->flags & AVFMT_NOFILE)) {
        ret = avio_open2(&oc->pb, localUrl(path).constData(), AVIO_FLAG_WRITE, nullptr, nullptr);
        if (ret < 0) {
            error = QStringLiteral("Could not open '%1'").arg(path);
            return false;
        }
    }
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        bool used = false;
        for (const auto &s : m_streams)
            used = used || s->inIndex == int(i);
        if (!used)
            ic->streams[i]->discard = AVDISCARD_ALL;
    }
    return true;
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
    return encodeFrame(s, nullptr, error);
}

void ConvertTask::requestAbort()
{
    {
        std::lock_guard lock(m_pauseLock);
        m_abort = true;
        m_pauseWake.notify_all();
    }
    std::lock_guard lock(m_queueLock);
    m_queueWake.notify_all();
}

void ConvertTask::setPaused(bool paused)
{
    std::lock_guard lock(m_pauseLock);
    m_paused = paused;
    m_pauseWake.notify_all();
}

void ConvertTask::waitWhilePaused(bool account)
{
    std::unique_lock lock(m_pauseLock);
    if (!m_paused || m_abort)
        return;
    const auto from = std::chrono::steady_clock::now();
    m_pauseWake.wait(lock, [this] { return !m_paused || m_abort.load(); });
    if (account)
        m_pausedTotal += std::chrono::steady_clock::now() - from;
}

void ConvertTask::setFailure(const QString &error)
{
    {
        std::lock_guard lock(m_errorLock);
        if (m_error.isEmpty())
            m_error = error;
    }
    m_failed = true;
    std::lock_guard lock(m_queueLock);
    m_queueWake.notify_all();
}

bool ConvertTask::pushVideoPacket(AVPacket *pkt)
{
    std::unique_lock lock(m_queueLock);
    m_queueWake.wait(lock, [this] { return m_videoQueue.size() < 32 || m_abort.load() || m_failed.load(); });
    if (m_abort || m_failed) {
        av_packet_free(&pkt);
        return false;
    }
    m_videoQueue.push_back(pkt);
    m_queueWake.notify_all();
    return true;
}

void ConvertTask::videoPipeline(Stream &s)
{
    for (;;) {
        AVPacket *pkt = nullptr;
        {
            std::unique_lock lock(m_queueLock);
            m_queueWake.wait(lock, [this] {
                return !m_videoQueue.empty() || m_videoQueueEnd || m_abort.load() || m_failed.load();
            });
            if (m_abort || m_failed)
                return;
            if (m_videoQueue.empty())
                break; // end of input: flush below
            pkt = m_videoQueue.front();
            m_videoQueue.pop_front();
            m_queueWake.notify_all();
        }
        av::Packet holder(pkt);
        waitWhilePaused(false);
        if (m_abort)
            return;
        QString error;
        if (decodePacket(s, pkt, error) < 0) {
            setFailure(error);
            return;
        }
    }
    QString error;
    if (flushStream(s, error) < 0)
        setFailure(error);
}

double ConvertTask::elapsedSeconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started - m_pausedTotal)
        .count();
}

void ConvertTask::maybeReport(bool force)
{
    if (!m_progress)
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
    std::thread videoThread;
    if (threadedVideo)
        videoThread = std::thread(&ConvertTask::videoPipeline, this, std::ref(*threadedVideo));

    av::Packet holder(av_packet_alloc());
    AVPacket *pkt = holder.get();
    bool endOfInput = false;
    while (!m_failed) {
        waitWhilePaused(true);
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
            pushVideoPacket(queued);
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
        {
            std::lock_guard lock(m_queueLock);
            m_videoQueueEnd = true;
            m_queueWake.notify_all();
        }
        videoThread.join();
        std::lock_guard lock(m_queueLock);
        for (AVPacket *p : m_videoQueue)
            av_packet_free(&p);
        m_videoQueue.clear();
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
        const QFileInfo fi(m_outputPath);
        if (fi.exists() && fi.size() == 0)
            QFile::remove(m_outputPath);
    }
}
