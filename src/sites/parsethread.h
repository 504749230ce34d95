#pragma once

#include <QThread>

class TParseURL;

// The worker of one search run. It runs the crawler's page loop, drops any error raised there, and as
// its last act posts the finish notice (WindowMessage::CrawlerFinish) to the crawler's receiver, whose
// thread then waits for it and deletes it. Created and deleted by its TParseURL only.
class TParseThread : public QThread
{
public:
    explicit TParseThread(TParseURL *owner);

protected:
    void run() override;

private:
    TParseURL *m_owner;
};
