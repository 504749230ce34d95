#pragma once

#include "makerfilecheck.h"
#include "windowmessage.h"

// The news file, read as an INI file: [Msg] MsgID=<news number, 0 none>, MsgType=<kind; 2 do not
// show>, Url=<page that shows the news item>.
struct TNewsFile
{
    qint64 MsgID = 0; // default: the last number read
    qint64 MsgType = 0;
    QString Url; // http/https only; else the default news page
};

TNewsFile ParseNewsFile(const QString &text, qint64 lastMsgID, const QString &defaultNewsPage);

// WM_GETNEWSDONE with what the news check found: wParam the news number, lParam its kind, and the
// address of its page.
class GetNewsDoneEvent : public WindowMessageEvent
{
public:
    GetNewsDoneEvent(qint64 msgID, qint64 msgType, const QString &newsURL)
        : WindowMessageEvent(WindowMessage::WM_GETNEWSDONE, qintptr(msgID), qintptr(msgType)),
          NewsURL(newsURL)
    {}

    const QString NewsURL;
};

// One news check (MakerFileCheck): fetches the news file, reads it and posts a GetNewsDoneEvent.
class TGetNews : public MakerFileCheck
{
    Q_OBJECT

public:
    explicit TGetNews(QObject *receiver, QObject *parent = nullptr);

    qint64 LastMsgID = 0;    // Config.MsgID when the check started
    QString NewsFileURL;     // where the news file lies
    QString DefaultNewsPage; // when the file names none (or no web address)

protected:
    QString fileURL() const override { return NewsFileURL; }
    bool postResult(const QString &text, QObject *receiver) override;
};
