#pragma once

#include "avhelpers.h"
#include "boundedqueue.h"
#include "convertoptions.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One conversion: an input file, the output file and the demux-decode-filter-encode-mux loop
// between them. Set up (openInput, configureOutput) on one thread, then run() on the worker; the
// control calls (requestAbort, setPaused) may come from any thread at any time.
class ConvertTask
{
public:
    enum class Result { Finished, Aborted, Failed };

    // Arguments as TCCAVConverter's progress event gives them, without the task index.
    using ProgressFn = std::function<void(int frames, int fps, int64_t currentMs, float quality,
                                          float bitRate, int64_t currentSize, int64_t totalMs)>;

    ConvertTask();
    ~ConvertTask();
    ConvertTask(const ConvertTask &) = delete;
    ConvertTask &operator=(const ConvertTask &) = delete;

    // Opens the input with `options` applied; false with `error` set on failure. `opened`, when
    // given, is the same file already opened and analysed by a probe: it is taken over instead of
    // opening the file again (the two then share it; the probe must not read it while the task runs).
    bool openInput(const QString &path, const TInputOptions &options, QString &error,
                   std::shared_ptr<AVFormatContext> opened = nullptr);
    // Whether `options` ask for nothing that only a fresh open of the input can apply.
    static bool canTakeOverProbe(const TInputOptions &options);
    // Applies `options` (the disc preset last), opens the encoders, creates the output file and
    // writes its header, so that settings the muxer refuses fail here.
    bool configureOutput(const QString &path, const TOutputOptions &options, QString &error);
    bool isConfigured() const { return m_output != nullptr; }
    // Forgets a failed or unwanted output set-up and deletes the file it created.
    void resetOutput();

    // The whole loop, on the calling thread. Failed sets `error`. Reports progress through
    // `progress` at most every `intervalMs` while running and once at the end.
    Result run(QString &error, const ProgressFn &progress, int intervalMs);

    void requestAbort();
    void setPaused(bool paused);

    // Closes both files and deletes the output when no frame reached it or it is empty. Idempotent.
    void closeFiles();

private:
    struct Stream;
    struct OutputPlan;

    // Set-up (converttasksetup.cpp).
    bool applyDiscPreset(const TOutputOptions &o, int videoIn, OutputPlan &plan, QString &error);
    // Adds an output stream fed by input stream `inIndex` with its decoder opened on
    // `decoderThreads` threads (0: as many as the library picks).
    bool addStream(AVMediaType type, int inIndex, const QString &encoderName, int decoderThreads,
                   QString &error);
    // The video decoder's thread count for this output: 1 where the encoder has the heavier work.
    int videoDecoderThreads(int videoIn, const OutputPlan &plan) const;
    bool setupVideoEncoder(int videoIn, const OutputPlan &plan, QString &error);
    bool setupAudioEncoder(int audioIn, const OutputPlan &plan, QString &error);
    bool createOutputFile(const TOutputOptions &o, const OutputPlan &plan, QString &error);

    // Decoding and filtering (converttaskfilter.cpp). Each returns a negative AVERROR on failure
    // (AVERROR_EXIT once aborted) with `error` set for a failure.
    int decodePacket(Stream &s, const AVPacket *pkt, QString &error);
    int receiveFrames(Stream &s, QString &error);
    int filterFrame(Stream &s, AVFrame *frame, QString &error);
    // Video: scaling and frame rate through a filter graph.
    int buildFilterGraph(Stream &s, const AVFrame *frame);
    // Ends the stream's graph at `pts` (input time base) and hands on what it still holds.
    int closeGraph(Stream &s, int64_t pts, QString &error);
    int drainGraph(Stream &s, QString &error);
    int deliverFiltered(Stream &s, AVFrame *frame, QString &error);
    // Audio: sample format, rate and channel layout through the resampler (none when the decoder
    // gives what the encoder takes), then cut into the encoder's frames.
    int buildResampler(Stream &s, const AVFrame *frame);
    int resampleFrame(Stream &s, AVFrame *frame, QString &error);
    // Hands on what the resampler still holds.
    int flushResampler(Stream &s, QString &error);
    // Makes s.resampled hold room for at least `samples` samples.
    int reserveSamples(Stream &s, int samples);
    int deliverAudio(Stream &s, const AVFrame *frame, QString &error);
    int sendToEncoder(Stream &s, AVFrame *frame, QString &error);
    int flushStream(Stream &s, QString &error);

    // Encoding, muxing and the run (converttask.cpp).
    int encodeFrame(Stream &s, AVFrame *frame, QString &error);
    void keepDecodingTimeIncreasing(Stream &s, AVPacket *pkt);
    void prepareStreams();
    // The next packet; false at the end of the input (`endOfInput` set) or when aborted.
    bool readPacket(AVPacket *pkt, bool &endOfInput);
    void logRepairs() const;
    // Blocks while paused (not when aborted).
    void waitWhilePaused();
    void setFailure(const QString &error);
    void videoPipeline(Stream &s);
    void encodePipeline(Stream &s);
    void maybeReport(bool force);
    // Seconds since run() began, paused time left out.
    double elapsedSeconds();

    const av::FilterLibrary *m_filters = nullptr; // loaded when a video stream is set up
    std::shared_ptr<AVFormatContext> m_input;
    av::OutputContext m_output;
    bool m_createdOutput = false; // the output file was created by this task
    int64_t m_packetsWritten = 0; // guarded by m_muxLock
    QString m_inputPath;
    QString m_outputPath;
    bool m_dropInputVideo = false;
    std::vector<std::unique_ptr<Stream>> m_streams;
    std::mutex m_muxLock; // the output context, shared by the stream pipelines

    // The video encoder (else the only audio encoder, unless it is PCM) runs on a thread of its own,
    // fed with filtered frames, so that decoding and filtering overlap it. With both audio and video,
    // the video's decoder and filters run on another thread, fed with packets by the demuxing thread.
    Stream *m_threadedEncode = nullptr; // none: every encoder runs on the demuxing thread
    BoundedQueue<av::Frame> m_filteredFrames{16};
    BoundedQueue<av::Packet> m_videoPackets{32};
    std::atomic<bool> m_failed{false};
    std::mutex m_errorLock;
    QString m_error;

    std::atomic<bool> m_abort{false};
    std::mutex m_pauseLock; // m_paused and the paused time
    std::condition_variable m_pauseWake;
    bool m_paused = false;
    std::chrono::steady_clock::time_point m_pausedSince;
    std::chrono::steady_clock::duration m_pausedTotal{};

    // Progress bookkeeping: set before the task's threads start, then guarded by m_reportLock.
    ProgressFn m_progress;
    int m_intervalMs = 500;
    std::chrono::steady_clock::time_point m_started;
    std::mutex m_reportLock;
    std::chrono::steady_clock::time_point m_lastReport;
    bool m_reportedOnce = false;
    std::atomic<float> m_quality{0};
};
