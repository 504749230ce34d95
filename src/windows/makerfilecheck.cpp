/*
 * Runs one fetch per check, hands the decoded text to the subclass, and signals ended() once the
 * fetch finishes.
 */
#include "makerfilecheck.h"

#include "webtextfetch.h"

namespace {

constexpr qint64 kMaxFileBytes = 64 * 1024;
constexpr int kFileDeadlineMs = 30000;

} // namespace

MakerFileCheck::MakerFileCheck(QObject *receiver, QObject *parent) : QObject(parent), m_receiver(receiver) {}

void MakerFileCheck::Start()
{
    // A second Start() while running is ignored.
    if (m_running)
        return;
    m_running = true;
    m_fetch = new WebTextFetch(this);
    connect(m_fetch, &WebTextFetch::finished, this, &MakerFileCheck::fetched);
    m_fetch->start(fileURL(), kMaxFileBytes, kFileDeadlineMs);
}

void MakerFileCheck::fetched(bool ok, const QByteArray &body)
{
    m_running = false;
    const QString text = WebTextFetch::decodeText(body);
    // postResult() runs only for a successful, non-empty fetch while the receiver still exists.
    const bool posted = ok && !text.isEmpty() && m_receiver && postResult(text, m_receiver);
    emit ended(posted);
}
