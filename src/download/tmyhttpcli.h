#pragma once

#include "thttpcli.h"

#include <QElapsedTimer>
#include <QTimer>

// One part of a segmented transfer: the HTTP client and the part's range and progress. The part covers
// the document bytes StartOffset .. lastByte(); it has written DataCount of them, from StartOffset on.
class TMyHttpCli : public THttpCli
{
    Q_OBJECT
public:
    explicit TMyHttpCli(QObject *parent = nullptr) : THttpCli(parent) { RetryTimer.setSingleShot(true); }

    qint64 DataCount = 0;
    qint64 StartOffset = 0;
    qint64 EndOffset = 0; // as asked for; for the last part the document length
    qint32 PartIndex = 0;
    bool PartDone = false;

    // The last byte this part writes: EndOffset, never past the document's end.
    qint64 lastByte(qint64 contentLength) const { return qMin(EndOffset, contentLength - 1); }
    qint64 length(qint64 contentLength) const
    {
        return qMax<qint64>(0, lastByte(contentLength) - StartOffset + 1);
    }
    bool complete(qint64 contentLength) const { return DataCount >= length(contentLength); }

    // Whether the body of the current response goes into the file (decided at its header).
    bool Accepting = false;
    // DataCount when the current request was issued: a request that ends without adding to it made no
    // progress.
    qint64 DataCountAtRequest = 0;
    // Data received for this part and not written yet (see WriteBufferSize): it belongs at
    // StartOffset + DataCount.
    QByteArray WriteBuffer;
    QElapsedTimer WriteBufferAge; // since the first byte of WriteBuffer arrived
    // Failures in a row without progress, and the pause before the next request.
    int Failures = 0;
    QTimer RetryTimer;
};
