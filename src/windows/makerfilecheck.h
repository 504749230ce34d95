#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class WebTextFetch;

// What the version check and the news check share: fetch one small INI-shaped file from the maker's
// site (WebTextFetch: asynchronous on the calling thread, status 200 only, at most 64 KiB, within 30
// seconds), read it in memory, and post the result to the receiver as a window message. Any failed
// step ends the check without posting. ended() tells the owner either way; the object is then no
// longer Running() and may be deleted. Deleting it earlier cancels the fetch and drops its result.
// User-interface thread only.
class MakerFileCheck : public QObject
{
    Q_OBJECT

public:
    void Start();
    bool Running() const { return m_running; }

signals:
    // The work ended; `posted` tells whether the result message was posted.
    void ended(bool posted);

protected:
    MakerFileCheck(QObject *receiver, QObject *parent);

    // The file's address.
    virtual QString fileURL() const = 0;
    // Reads the file's text (not empty) and posts the result message to `receiver`; false when
    // nothing was posted.
    virtual bool postResult(const QString &text, QObject *receiver) = 0;

private:
    void fetched(bool ok, const QByteArray &body);

    QPointer<QObject> m_receiver;
    WebTextFetch *m_fetch = nullptr;
    bool m_running = false;
};
