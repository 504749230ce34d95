#pragma once

#include "downloadtestutil.h"
#include "helpers.h"
#include "tjob.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Tasks (TJob) against the test web server, each test in a fresh save folder. The tasks post their end
// to `receiver` and show themselves in `row` unless given a row of their own.
class JobFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<TestWebServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        s_server->clearLog();
        folder = IncludeBackslash(dir.path());
    }
    static QString url(const QString &p) { return s_server->url(p); }

    std::unique_ptr<TJob> makeJob(const QString &address, int kind, const QString &name = "video.flv",
                                  RecordingRow *withRow = nullptr)
    {
        auto job = std::make_unique<TJob>();
        job->ListItem = withRow ? withRow : &row;
        job->MainWnd = &receiver;
        job->JobIndex = 7;
        job->SiteKind = kind;
        job->Item.URL = address;
        job->Item.SaveDir = folder;
        job->Item.FileName = name;
        job->Item.FileExt = ".flv";
        job->Transfer->RetryDelayMs = 5;
        return job;
    }

    // Runs until the job is Done (its end message has arrived) or Failed.
    bool runToEnd(TJob &job)
    {
        return runUntil([&] {
            return job.State == TJob::Failed || (job.State == TJob::Done && !receiver.ends.isEmpty());
        });
    }

    static inline std::unique_ptr<TestWebServer> s_server;
    QTemporaryDir dir;
    QString folder;
    RecordingRow row;
    EndReceiver receiver;
};
