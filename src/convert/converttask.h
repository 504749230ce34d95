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

    // Opens the input with `options` applied; false with `error` set on failure.
    bool openInput(const QString &path, const TInputOptions &options, QString &error);
    // Applies `options` (the disc preset last), opens the encoders and creates the output file.
    bool configureOutput(const QString &path, const TOutputOptions &options, QString &error);
    bool isConfigured() const { return m_output != nullptr; }
    // Forgets a failed or unwanted output set-up (the file, if created, is left as it is).
    void resetOutput();

    // The whole loop, on the calling thread. Failed sets `error`. Reports progress through
    // `progress` at most every `intervalMs` while running and once at the end.
    Result run(QString &error, const ProgressFn &progress, int intervalMs);

    void requestAbort();
    void setPaused(bool paused);

    // Closes both files and deletes the output when it is still empty. Idempotent.
    void closeFiles();

    QString outputPath() const { return m_outputPath; }

private:
    struct Stream;

    static int interruptCallback(void *opaque);
    bool addStream(AVMediaType type, int inIndex, const QString &encoderName, QString &error);
    int buildFilterGraph(Stream &s, const AVFrame *frame);
    int decodePacket(Stream &s, const AVPacket *pkt, QString &error);
    int filterFrame(Stream &s, AVFrame *frame, QString &error);
    int encodeFrame(Stream &s, AVFrame *frame, QString &error);
    int flushStream(Stream &s, QString &error);
    // Blocks while paused (not when aborted).
    void waitWhilePaused();
    void setFailure(const QString &error);
    void videoPipeline(Stream &s);
    void encodePipeline(Stream &s);
    void maybeReport(bool force);
    // Seconds since run() began, paused time left out.
    double elapsedSeconds();

    av::InputContext m_input;
    av::OutputContext m_output;
    QString m_inputPath;
    QString m_outputPath;
    bool m_dropInputVideo = false;
    bool m_headerWritten = false;
    std::vector<std::unique_ptr<Stream>> m_streams;
    av::Dictionary m_muxOptions;
    std::mutex m_muxLock; // the output context, shared by the stream pipelines

    // With both audio and video, the video pipeline runs on a thread of its own, fed with packets
    // by the demuxing thread, so that audio and video work overlap.
    BoundedQueue<av::Packet> m_videoPackets{32};
    // The encoder of the video stream, or of the only stream of an audio-only output, runs on a
    // thread of its own, fed with filtered frames, so that decoding and filtering overlap it.
    Stream *m_threadedEncode = nullptr;
    BoundedQueue<av::Frame> m_filteredFrames{16};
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
