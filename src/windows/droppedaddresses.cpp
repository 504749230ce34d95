#include "droppedaddresses.h"

#include <QSet>
#include <QUrl>

namespace {

// Longer pieces are no address anybody drags (and would only cost time to parse).
constexpr qsizetype kMaxAddressLength = 64 * 1024;

bool isWebAddress(const QString &piece)
{
    // The cheap test first: most pieces of a text are words.
    if (!piece.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        return false;
    const QUrl url(piece, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

QStringList DroppedAddresses(const QString &text, int limit, qsizetype maxLength)
{
    // Beyond maxLength characters a dropped text is not looked at (a whole book dropped by mistake
    // must not hold the window).
    QStringList addresses;
    QSet<QString> seen;
    const qsizetype size = qBound<qsizetype>(0, maxLength, text.size());
    qsizetype i = 0;
    while (i < size && addresses.size() < limit) {
        while (i < size && text[i].isSpace())
            ++i;
        const qsizetype start = i;
        while (i < size && !text[i].isSpace())
            ++i;
        if (i == start)
            break;
        if (i == size && size < text.size() && !text[size].isSpace())
            break;                             // the piece goes on beyond what is looked at
        if (i - start > kMaxAddressLength + 2) // not even without angle brackets
            continue;
        QString piece = text.mid(start, i - start);
        if (piece.size() > 2 && piece.startsWith(QLatin1Char('<')) && piece.endsWith(QLatin1Char('>')))
            piece = piece.mid(1, piece.size() - 2);
        if (piece.size() <= kMaxAddressLength && !seen.contains(piece) && isWebAddress(piece)) {
            seen.insert(piece);
            addresses << piece;
        }
    }
    return addresses;
}
