// ConvertTask's set-up: opening the input and resolving the output settings (format row, radio
// choices, disc preset) into a muxer and opened encoders.
#include "converttask.h"
#include "converttaskstream.h"
#include "encoderlookup.h"
#include "tavprobe.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/parseutils.h>
}

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Engine options lines: "vn" is the engine's own (drop the input's video), every other name=value
// goes to the demuxer.
void parseEngineOptions(const QString &text, bool &dropVideo, av::Dictionary *demuxOptions)
{
    // Reset first, so text with no vn line keeps video; a later vn line overrides an earlier one.
    // A bare "vn" has an empty value, which is not "0", so it drops video, while "vn=0" keeps it.
    // A line such as "=x" has an empty name and is skipped.
    dropVideo = false;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        // Only the first '=' splits, so "headers=a=b" gives the name "headers" and the value
        // "a=b"; a line without '=' is all name with an empty value.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = (eq < 0 ? line : line.left(eq)).trimmed();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        if (name == QLatin1String("vn"))
            dropVideo = value != QLatin1String("0");
        else if (!name.isEmpty() && demuxOptions)
            demuxOptions->set(name.toUtf8().constData(), value);
    }
}

QString openCodecError(int outIndex)
{
    return QStringLiteral(
               "Error while opening codec for output stream #0.%1 - maybe incorrect parameters such "
               "as bit_rate, rate, width or height")
        .arg(outIndex);
}

} // namespace

// The settings of one output after the format row, the radio choices and the disc preset.
struct ConvertTask::OutputPlan
{
    QString container;
    QString videoEncoder;
    QString audioEncoder;
    QString frameSize;
    QString frameRate;
    // Zero or less means unset: setupAudioEncoder then takes the input's channel count or sample
    // rate, and an unset bit rate leaves the encoder's default.
    int channels = -1;
    int sampleRate = -1;
    int64_t audioBitRate = -1;
    // A display aspect ratio; a numerator of 0 lets setupVideoEncoder derive the sample aspect
    // from the input instead.
    AVRational aspect{0, 0};
    bool monoToStereo = false;
    bool forceStereo = false;
    // Key and value pairs loaded into a dictionary for avcodec_open2 (video) and
    // avformat_write_header (mux); the keys set here are all string literals.
    std::vector<std::pair<const char *, QString>> videoOptions;
    std::vector<std::pair<const char *, QString>> muxOptions;
};

namespace {

// Norm from a frame rate: 1 pal, 2 ntsc, 0 undecided.
int normFromRate(AVRational r)
{
    // A non-positive part means no known rate. Rounding the rate times 1000 lets near values match
    // exactly: 30000/1001 gives 29970.03, rounded to 29970, so NTSC; 24000/1001 gives 23976; 25/1
    // gives 25000, PAL; 30/1 gives 30000 and stays undecided.
    if (r.num <= 0 || r.den <= 0)
        return 0;
    const long v = std::lround(av_q2d(r) * 1000);
    if (v == 25000)
        return 1;
    if (v == 29970 || v == 23976)
        return 2;
    return 0;
}

// Seconds since 1970 UTC of a local date-time given in days since 1899-12-30.
int64_t unixFromDateTime(double days)
{
    // The epoch is a local date-time, so the result depends on the time zone: 25569.0 days is
    // 1970-01-01 00:00 local, which is 0 only in UTC. The fraction is the time of day, rounded to
    // the millisecond: 0.5 adds 43200000 ms, noon.
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    const QDateTime local = epoch.addMSecs(qint64(std::llround(days * 86400000.0)));
    return local.toSecsSinceEpoch();
}

QString isoTime(int64_t secs)
{
    // Always UTC with six zero fraction digits: 0 gives "1970-01-01T00:00:00.000000Z".
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.000000Z"));
}

} // namespace

namespace {

// Opens (creating it) the output at `path` for writing: never through a link under the name (even
// one leading nowhere, which would have the output created or overwritten somewhere else), and
// never a pipe (its open waits for a reader, holding the thread for ever); a file or a device only.
// The descriptor, or -1.
int openOutputFile(const QString &path)
{
    // O_NOFOLLOW makes the open fail when the last part of the name is a symbolic link; O_NONBLOCK
    // keeps a FIFO's open from blocking, so that the type check below can then refuse it.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    // The type is checked on the opened descriptor, not on the name, so a name changed between the
    // open and the check cannot pass another file; anything but a regular file or a character
    // device is closed and refused.
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Parses the options as openInput would and reports whether they yield any demuxer option; "vn"
// lines do not count. openInput ignores the demuxer options when it is handed an already opened
// context, so such a context loses nothing only when this returns true.
bool ConvertTask::canTakeOverProbe(const TInputOptions &options)
{
    av::Dictionary demuxOptions;
    bool dropVideo = false;
    parseEngineOptions(options.EngineOptions, dropVideo, &demuxOptions);
    return av_dict_count(demuxOptions.get()) == 0;
}

bool ConvertTask::openInput(const QString &path, const TInputOptions &options, QString &error,
                            std::shared_ptr<AVFormatContext> opened)
{
    // m_dropInputVideo is set from the options even when a context is handed in, since
    // configureOutput reads it.
    m_inputPath = path;
    av::Dictionary demuxOptions;
    parseEngineOptions(options.EngineOptions, m_dropInputVideo, &demuxOptions);
    // With no context given, the input is opened here: an empty SourceFormat leaves fmt null so
    // the format is probed, and a named but unknown format fails before any file is touched.
    if (!opened) {
        const AVInputFormat *fmt = nullptr;
        if (!options.SourceFormat.isEmpty()) {
            fmt = av_find_input_format(options.SourceFormat.toUtf8().constData());
            if (!fmt) {
                error = QStringLiteral("Unknown input format: %1").arg(options.SourceFormat);
                return false;
            }
        }
        opened = OpenLocalMedia(path, fmt, demuxOptions.ptr(), error);
        if (!opened)
            return false;
    }
    m_input = std::move(opened);
    m_input->opaque = &m_abort; // an abort stops a read that waits on the file
    return true;
}

bool ConvertTask::addStream(AVMediaType type, int inIndex, const QString &encoderName, int decoderThreads,
                            QString &error)
{
    AVFormatContext *oc = m_output.get();
    // avformat_new_stream appends, so the stream made at the end will get this index; the error
    // message below names it before it exists.
    const int outIndex = int(oc->nb_streams);
    const AVCodec *encoder = nullptr;
    // A named encoder goes through FindEncoder, which also tries a substitute codec; an empty name
    // takes the muxer's default codec for the type, guessed from the format and the output name.
    if (!encoderName.isEmpty()) {
        encoder = FindEncoder(encoderName);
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
    // A name can resolve to an encoder of the other kind, such as an audio encoder asked for
    // video; that is refused before any context is made.
    if (encoder->type != type) {
        error = QStringLiteral("Invalid encoder type '%1'").arg(encoderName);
        return false;
    }

    // Until the push at the end, s owns the new contexts, so each failure return frees them; the
    // output stream is created last, so a failure before it adds no stream to the output context.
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
        // The decoder reads packet timestamps in the input stream's time base; a thread count of 0
        // lets libavcodec choose, and videoDecoderThreads may ask for 1.
        s->dec->pkt_timebase = s->inStream->time_base;
        s->dec->thread_count = decoderThreads;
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

bool ConvertTask::applyDiscPreset(const TOutputOptions &o, int videoIn, OutputPlan &e, QString &error)
{
    // A disc preset needs video: with no video input or with video turned off, it fails with the
    // same message as an unusable rate.
    if (videoIn < 0 || o.NoVideo) {
        error = QStringLiteral("frame_rate is invalid.");
        return false;
    }
    const AVFormatContext *ic = m_input.get();
    // DiscNorm 1 or 2 forces PAL or NTSC. Any other value lets the rates decide: the requested
    // output rate if one is set, else the chosen stream's average rate, then each video stream's
    // base rate in turn, and finally DiscNormFallback (1 for PAL, anything else NTSC).
    int norm = o.DiscNorm == 1 ? 1 : (o.DiscNorm == 2 ? 2 : 0);
    if (norm == 0) {
        AVRational known{0, 0};
        if (!o.VideoRate.isEmpty())
            av_parse_video_rate(&known, o.VideoRate.toUtf8().constData());
        else
            known = ic->streams[videoIn]->avg_frame_rate;
        norm = normFromRate(known);
    }
    // The loop stops at the first video stream whose rate decides the norm.
    for (unsigned i = 0; norm == 0 && i < ic->nb_streams; ++i) {
        const AVStream *st = ic->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        norm = normFromRate(st->r_frame_rate);
    }
    if (norm == 0)
        norm = o.DiscNormFallback == 1 ? 1 : 2;
    const bool pal = norm == 1;
    // configureOutput calls this only for DiscKind 1 to 3, so k is 0, 1 or 2 and indexes the
    // three-entry tables in the order of DiscPresetEncoders' containers vcd, svcd, dvd.
    const int k = o.DiscKind - 1;
    // The preset replaces the container and both encoders named by the settings.
    DiscPresetEncoders(o.DiscKind, e.container, e.videoEncoder, e.audioEncoder);
    static const char *const palSizes[] = {"352x288", "480x576", "720x576"};
    static const char *const ntscSizes[] = {"352x240", "480x480", "720x480"};
    // Worked for DiscKind 2 under NTSC: 480x480 at 30000/1001, g 18, b 2040000, maxrate 2516000,
    // minrate 0, bufsize 1835008, plus scan_offset 1.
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
    // Only k 2 gets 448000 bit/s at 48000 Hz. k 0 fixes two channels; the others keep the input's
    // count but raise mono to stereo.
    e.audioBitRate = k == 2 ? 448000 : 224000;
    e.sampleRate = k == 2 ? 48000 : 44100;
    if (k == 0)
        e.channels = 2;
    else
        e.monoToStereo = true;
    // The mux options follow the same rows: k 1 gets no muxrate, and only k 0 gets a preload.
    e.muxOptions.push_back({"packetsize", k == 2 ? QStringLiteral("2048") : QStringLiteral("2324")});
    if (k != 1)
        e.muxOptions.push_back({"muxrate", k == 0 ? QStringLiteral("1411200") : QStringLiteral("10080000")});
    if (k == 0)
        e.muxOptions.push_back({"preload", QStringLiteral("440000")});
    // The display aspect is 4:3 unless k is 2; setupVideoEncoder turns it into a sample aspect for
    // the frame size.
    e.aspect = k == 2 ? AVRational{16, 9} : AVRational{4, 3};
    return true;
}

int ConvertTask::videoDecoderThreads(int videoIn, const OutputPlan &e) const
{
    // Decoding on several threads (a frame each) pays when decoding is the heaviest stage of the
    // pipeline. When the output has at least the input's pixels per second, encoding (on a thread
    // of its own) is the heavier stage: one decoding thread keeps pace beside it and costs less
    // than frame threads, which hand every frame's state on and contend with the encoder for the
    // processors. Inputs larger than 720p keep their decoding threads.
    const AVStream *in = m_input->streams[videoIn];
    const int inW = in->codecpar->width, inH = in->codecpar->height;
    // 0 leaves the count to libavcodec. It is returned for inputs over 1280x720 pixels, for
    // unknown sizes and for any size or rate that fails to parse, so only a clear case gives 1.
    if (inW <= 0 || inH <= 0 || int64_t(inW) * inH > 1280 * 720)
        return 0;
    int outW = inW, outH = inH;
    if (!e.frameSize.isEmpty() && av_parse_video_size(&outW, &outH, e.frameSize.toUtf8().constData()) < 0)
        return 0;
    const AVRational inRate = av_guess_frame_rate(m_input.get(), const_cast<AVStream *>(in), nullptr);
    AVRational outRate = inRate;
    if (!e.frameRate.isEmpty() && av_parse_video_rate(&outRate, e.frameRate.toUtf8().constData()) < 0)
        return 0;
    if (inRate.num <= 0 || inRate.den <= 0 || outRate.num <= 0 || outRate.den <= 0)
        return 0;
    // Pixels per second are compared exactly as rationals. 640x480 at 25 in and 720x576 at 25 out
    // gives 7680000 against 10368000, so 1; 720x480 in to 352x240 at the same rate gives 0; an
    // unchanged size and rate compare equal and give 1.
    const AVRational inPixels = av_mul_q(inRate, AVRational{inW * inH, 1});
    const AVRational outPixels = av_mul_q(outRate, AVRational{outW * outH, 1});
    return av_cmp_q(outPixels, inPixels) >= 0 ? 1 : 0;
}

bool ConvertTask::setupVideoEncoder(int videoIn, const OutputPlan &e, QString &error)
{
    // The filter library is loaded before the stream is added, so a missing library fails before
    // any output stream exists.
    if (!(m_filters = av::FilterLibrary::load(error)))
        return false;
    if (!addStream(AVMEDIA_TYPE_VIDEO, videoIn, e.videoEncoder, videoDecoderThreads(videoIn, e), error))
        return false;
    Stream &s = *m_streams.back();
    AVCodecContext *enc = s.enc.get();
    const AVCodecParameters *par = s.inStream->codecpar;
    int w = par->width, h = par->height;
    // The size defaults to the input's; a size given by the plan must parse.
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
        // The input's rate as the FFmpeg tool guesses it: an average bent by a timestamp gap
        // (25/251 for 25 fps with a gap) does not count.
        rate = av_guess_frame_rate(m_input.get(), s.inStream, nullptr);
        if (rate.num <= 0 || rate.den <= 0)
            rate = {25, 1};
    }
    // An encoder that lists its frame rates gets the listed rate nearest the chosen one.
    if (enc->codec->supported_framerates)
        rate =
            enc->codec->supported_framerates[av_find_nearest_q_idx(rate, enc->codec->supported_framerates)];
    // The MPEG-4 encoder takes no time base with a denominator over 65535 (a 90000/3001 input).
    if (enc->codec_id == AV_CODEC_ID_MPEG4)
        av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);
    enc->width = w;
    enc->height = h;
    enc->framerate = rate;
    // The time base is the inverse of the frame rate, so one tick is one frame: 30000/1001 gives
    // 1001/30000.
    enc->time_base = av_inv_q(rate);
    // An unknown (negative) input format counts as yuv420p; from the encoder's list, the format
    // that loses least from it is taken.
    const AVPixelFormat inFmt = par->format >= 0 ? AVPixelFormat(par->format) : AV_PIX_FMT_YUV420P;
    enc->pix_fmt = enc->codec->pix_fmts
                       ? avcodec_find_best_pix_fmt_of_list(enc->codec->pix_fmts, inFmt, 0, nullptr)
                       : inFmt;
    // A preset aspect is a display ratio turned into a sample ratio for the output size: 16/9 at
    // 720x576 gives 16*576/(9*720) = 64/45. Otherwise the input's sample ratio is scaled by the
    // change of shape, so the display ratio stays: 1920x1080 at 1/1 into 720x576 gives
    // (576*1920)/(720*1080) = 64/45.
    if (e.aspect.num > 0) {
        enc->sample_aspect_ratio = av_mul_q(e.aspect, AVRational{h, w});
    } else if (par->sample_aspect_ratio.num > 0 && par->width > 0 && par->height > 0) {
        enc->sample_aspect_ratio =
            av_mul_q(par->sample_aspect_ratio, AVRational{h * par->width, w * par->height});
    }
    // The stream carries the same ratio so that the muxer writes it.
    s.outStream->sample_aspect_ratio = enc->sample_aspect_ratio;
    enc->thread_count = 0;
    // Muxers flagged for global headers need the codec set-up in the encoder's extradata rather
    // than in the stream.
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av::Dictionary opts;
    for (const auto &[key, value] : e.videoOptions)
        opts.set(key, value);
    // avcodec_open2 leaves options the encoder does not take in the dictionary instead of failing.
    if (avcodec_open2(enc, enc->codec, opts.ptr()) < 0) {
        error = openCodecError(s.outStream->index);
        return false;
    }
    return true;
}

bool ConvertTask::setupAudioEncoder(int audioIn, const OutputPlan &e, QString &error)
{
    // The audio decoder gets a thread count of 0, left to libavcodec.
    if (!addStream(AVMEDIA_TYPE_AUDIO, audioIn, e.audioEncoder, 0, error))
        return false;
    Stream &s = *m_streams.back();
    AVCodecContext *enc = s.enc.get();
    const AVCodecParameters *par = s.inStream->codecpar;
    // The rate is the plan's, else the input's, then the encoder's listed rate nearest to it, the
    // earlier one winning a tie: 22050 with a list of 44100, 48000, 32000 takes 32000. A rate
    // still 0 or less (no input rate and no list) becomes 44100.
    int rate = e.sampleRate > 0 ? e.sampleRate : par->sample_rate;
    if (const int *rates = enc->codec->supported_samplerates) {
        int best = rates[0];
        for (const int *r = rates; *r; ++r)
            if (std::abs(*r - rate) < std::abs(best - rate))
                best = *r;
        rate = best;
    }
    if (rate <= 0)
        rate = 44100;
    // The channel count is the plan's, else the input's; a mono count doubles when monoToStereo is
    // set, and an unknown count becomes 2.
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
        // An exact layout match ends the search at once. Example of a tie: with stereo and quad
        // listed and 3 channels wanted, both are one away and quad is taken.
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
        // layout is released before the copy overwrites it and again once it is copied into the
        // encoder, so no allocated channel map is left behind.
        av_channel_layout_uninit(&layout);
        av_channel_layout_copy(&layout, pick);
    }
    av_channel_layout_copy(&enc->ch_layout, &layout);
    av_channel_layout_uninit(&layout);
    enc->sample_rate = rate;
    // The sample format is the encoder's first listed one unless the list also holds the input's,
    // which is then kept to avoid a conversion; with no list the input's is used.
    const AVSampleFormat inFmt = AVSampleFormat(par->format);
    enc->sample_fmt = enc->codec->sample_fmts ? enc->codec->sample_fmts[0] : inFmt;
    if (enc->codec->sample_fmts)
        for (const AVSampleFormat *f = enc->codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == inFmt)
                enc->sample_fmt = inFmt;
    // A bit rate of 0 or less leaves the encoder's default.
    if (e.audioBitRate > 0)
        enc->bit_rate = e.audioBitRate;
    // One tick per sample.
    enc->time_base = AVRational{1, rate};
    enc->thread_count = 0;
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc, enc->codec, nullptr) < 0) {
        error = openCodecError(s.outStream->index);
        return false;
    }
    // Encoders without variable frame sizes take exactly frame_size samples a frame.
    const int ret = s.framer.init(enc->sample_fmt, enc->ch_layout, enc->sample_rate, enc->frame_size);
    if (ret < 0) {
        error = QStringLiteral("Error initializing filters: %1").arg(av::errorString(ret));
        return false;
    }
    return true;
}

bool ConvertTask::createOutputFile(const TOutputOptions &o, const OutputPlan &e, QString &error)
{
    AVFormatContext *oc = m_output.get();
    for (auto &s : m_streams) {
        // The encoders are already open, so their parameters, extradata included, can be copied to
        // the output streams; this is why the encoders are set up before the file is created.
        if (avcodec_parameters_from_context(s->outStream->codecpar, s->enc.get()) < 0) {
            error = QStringLiteral("Error initializing the output stream codec parameters.");
            return false;
        }
        // This time base is a request: the muxer may change it when the header is written.
        s->outStream->time_base = s->enc->time_base;
        if (s->type == AVMEDIA_TYPE_VIDEO)
            s->outStream->avg_frame_rate = s->enc->framerate;
        // What the encoder tells the muxer (the disc muxers' buffer sizes come from here).
        for (int i = 0; i < s->enc->nb_coded_side_data; ++i) {
            const AVPacketSideData &sd = s->enc->coded_side_data[i];
            uint8_t *copy = av_stream_new_side_data(s->outStream, sd.type, sd.size);
            if (!copy) {
                error = QStringLiteral("Error initializing the output stream codec parameters.");
                return false;
            }
            memcpy(copy, sd.data, sd.size);
        }
    }
    // The title is cut to its first 512 characters before being stored as UTF-8.
    if (!o.TitleText.isEmpty())
        av_dict_set(&oc->metadata, "title", o.TitleText.left(512).toUtf8().constData(), 0);
    // StampTime below 0 writes no creation time, 0 writes the current time, and any other value is
    // read as days since 1899-12-30 in local time.
    if (o.StampTime >= 0) {
        const int64_t secs =
            o.StampTime == 0 ? QDateTime::currentSecsSinceEpoch() : unixFromDateTime(o.StampTime);
        av_dict_set(&oc->metadata, "creation_time", isoTime(secs).toUtf8().constData(), 0);
    }
    // Muxers flagged AVFMT_NOFILE do their own I/O, so no file is opened for them.
    if (!(oc->oformat->flags & AVFMT_NOFILE)) {
        const int fd = openOutputFile(m_outputPath);
        if (fd < 0) {
            error = QStringLiteral("Could not open '%1'").arg(m_outputPath);
            return false;
        }
        // Set as soon as the descriptor exists, since the open may already have created the file;
        // a later failure still counts the file as made by this task.
        m_createdOutput = true;
        // The libraries open the file this descriptor holds, not whatever the name leads to by then.
        const QByteArray url = QFileInfo::exists(QStringLiteral("/proc/self/fd"))
                                   ? QByteArrayLiteral("file:/proc/self/fd/") + QByteArray::number(fd)
                                   : av::localUrl(m_outputPath);
        // avio_open2 opens a descriptor of its own, so this one is closed whether or not that open
        // succeeded.
        const int opened = avio_open2(&oc->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, nullptr);
        ::close(fd);
        if (opened < 0) {
            error = QStringLiteral("Could not open '%1'").arg(m_outputPath);
            return false;
        }
    }
    // The header is written now, so that settings the muxer refuses (the PSP muxer without video)
    // fail at set-up and not when the task runs. A task that never runs leaves no file (closeFiles).
    av::Dictionary muxOptions;
    // Options the muxer does not take stay in the dictionary and do not make the header fail.
    for (const auto &[key, value] : e.muxOptions)
        muxOptions.set(key, value);
    const int ret = avformat_write_header(oc, muxOptions.ptr());
    if (ret < 0) {
        error = QStringLiteral("Could not write header for output file #0 (incorrect codec parameters ?): %1")
                    .arg(av::errorString(ret));
        return false;
    }
    return true;
}

bool ConvertTask::configureOutput(const QString &path, const TOutputOptions &o, QString &error)
{
    // openInput must have succeeded first; nothing here opens an input.
    if (!m_input) {
        error = QStringLiteral("No input file is open");
        return false;
    }
    m_outputPath = path;
    AVFormatContext *ic = m_input.get();
    // Dropped video counts as none, and a video stream marked as an attached picture is not taken.
    // The audio stream is chosen as related to the video stream when there is one.
    int videoIn = m_dropInputVideo ? -1 : av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIn >= 0 && (ic->streams[videoIn]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        videoIn = -1;
    int audioIn = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, videoIn, nullptr, 0);
    // av_find_best_stream returns a negative error code when it finds nothing; every negative
    // becomes -1, the "no stream" value the rest of the set-up tests.
    videoIn = std::max(videoIn, -1);
    audioIn = std::max(audioIn, -1);

    // The plan starts from the settings; a DiscKind of 1 to 3 then overwrites the container, the
    // encoders, the size, the rate and the audio figures with the preset.
    OutputPlan e;
    e.container = o.ContainerName;
    e.videoEncoder = o.VideoEncoder;
    e.audioEncoder = o.AudioEncoder;
    e.frameSize = o.ZovirAize;
    e.frameRate = o.VideoRate;
    e.channels = o.ChannelCount;
    e.sampleRate = o.SampleRateHz;
    e.audioBitRate = o.AudioBitsPerSecond;
    if (o.DiscKind >= 1 && o.DiscKind <= 3 && !applyDiscPreset(o, videoIn, e, error))
        return false;

    // An empty container leaves ofmt null, so the format is guessed from the output path.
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
    int ret = avformat_alloc_output_context2(&oc, ofmt, nullptr, path.toUtf8().constData());
    if (ret < 0 || !oc) {
        error = QStringLiteral("Unable to find a suitable output format for '%1'").arg(path);
        return false;
    }
    // The output takes no interrupt callback: an aborted task still flushes what it converted.
    m_output.reset(oc);

    // A stream is wanted only when there is an input stream for it and either an encoder is named
    // or the muxer has a default codec of that kind; NoVideo removes only video.
    const bool wantVideo = videoIn >= 0 && !o.NoVideo &&
                           (!e.videoEncoder.isEmpty() || oc->oformat->video_codec != AV_CODEC_ID_NONE);
    const bool wantAudio =
        audioIn >= 0 && (!e.audioEncoder.isEmpty() || oc->oformat->audio_codec != AV_CODEC_ID_NONE);
    if (!wantVideo && !wantAudio) {
        error = QStringLiteral("Output file #0 does not contain any stream");
        return false;
    }
    // Video is set up before audio, so when both exist video is output stream 0 and audio is
    // stream 1. A failure returns with m_output still holding the streams added so far.
    if (wantVideo && !setupVideoEncoder(videoIn, e, error))
        return false;
    if (wantAudio && !setupAudioEncoder(audioIn, e, error))
        return false;
    if (!createOutputFile(o, e, error))
        return false;
    // Input streams that feed no output stream are set to AVDISCARD_ALL so that the demuxer drops
    // their packets.
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        bool used = false;
        for (const auto &s : m_streams)
            used = used || s->inIndex == int(i);
        if (!used)
            ic->streams[i]->discard = AVDISCARD_ALL;
    }
    return true;
}
