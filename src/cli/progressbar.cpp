/*
 * Shows one download's progress in the form the output mode asks for. FormatProgressBar builds a
 * bar line from TProgressNumbers and fits it to a column budget measured with TerminalColumns.
 * ConsoleProgress picks its kind once from the CliOutput mode when it is constructed. Each update
 * adds a (time, bytes) sample used for the speed, is throttled to a pace, and then writes a
 * '\r'-led bar, a plain line or a JSON object. finish should follow the last update so that later
 * output starts on a line of its own.
 */
#include "progressbar.h"

#include "clioutput.h"

#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Code points in these ranges count as two terminal columns; columnsOf gives everything else one
// column, or none for marks.
bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

int columnsOf(char32_t c)
{
    const QChar::Category cat = QChar::category(c);
    // Non-spacing and enclosing marks and format characters take no column, so a combining accent
    // adds nothing to the width.
    if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing || cat == QChar::Other_Format)
        return 0;
    return isWide(c) ? 2 : 1;
}

// The longest start of `text` that fits `columns`, with "..." at its end when cut.
QString cutToColumns(const QString &text, int columns)
{
    if (TerminalColumns(text) <= columns)
        return text;
    // Three columns are kept for "...". For example, a 12-column text cut to 10 keeps its first 7
    // columns and adds "...". A wide character that would cross the limit is dropped whole, so the
    // result can be one column short.
    const int room = columns - 3;
    QString out;
    int used = 0;
    for (const char32_t c : text.toUcs4()) {
        const int w = columnsOf(c);
        if (used + w > room)
            break;
        out += QString::fromUcs4(&c, 1);
        used += w;
    }
    // With 3 columns or fewer there is no room for text, so only dots are returned (one per
    // column), or an empty string when columns is zero or less.
    return room > 0 ? out + QStringLiteral("...") : QString(columns > 0 ? columns : 0, QLatin1Char('.'));
}

QString sizeText(qint64 bytes)
{
    return QString::asprintf("%.2f MB", double(bytes) / (1024.0 * 1024.0));
}

} // namespace

int TerminalColumns(const QString &text)
{
    int n = 0;
    for (const char32_t c : text.toUcs4())
        n += columnsOf(c);
    return n;
}

QString FormatDuration(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    // For example, 3725 seconds gives "1:02:05" and 125 gives "2:05"; negative inputs show as
    // "0:00".
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QString::asprintf("%lld:%02lld:%02lld", h, m, s);
    return QString::asprintf("%lld:%02lld", m, s);
}

QString FormatSpeed(double bytesPerSecond)
{
    const double kb = bytesPerSecond / 1024.0;
    if (kb >= 1024.0)
        return QString::asprintf("%.1f MB/s", kb / 1024.0);
    return QString::asprintf("%.1f KB/s", kb);
}

QString FormatProgressBar(const QString &name, const TProgressNumbers &numbers, int width)
{
    const bool known = numbers.total > 0;
    // The fraction is clamped to [0, 1], so a done count above the total still draws a full bar
    // and shows at most 100.0%.
    const double fraction = known ? qBound(0.0, double(numbers.done) / double(numbers.total), 1.0) : 0.0;
    const QString amount = known ? QString::asprintf("%.1f%%", fraction * 100.0) : sizeText(numbers.done);
    const QString speed = FormatSpeed(numbers.bytesPerSecond);
    // Beside a bar the figures keep their columns from one redraw to the next, so the bar does not
    // jitter as they change.
    const QString paddedAmount = known ? amount.rightJustified(6) : amount;
    const QString paddedSpeed = known ? speed.rightJustified(11) : speed;
    QString eta;
    // The ETA is the bytes left divided by the speed, rounded up: 1,000,000 bytes left at 100,000
    // B/s gives "ETA 0:10". With no speed it shows "--:--". For an unknown size it stays empty and
    // is left out.
    if (known && numbers.done >= numbers.total)
        eta = QStringLiteral("ETA 0:00");
    else if (known && numbers.bytesPerSecond > 0)
        eta =
            QStringLiteral("ETA ") +
            FormatDuration(qint64(std::ceil(double(numbers.total - numbers.done) / numbers.bytesPerSecond)));
    else if (known)
        eta = QStringLiteral("ETA --:--");

    // name, then the bar, then the figures, two blanks apart.
    const auto compose = [&](int nameColumns, int barColumns, bool withSpeed, bool withEta) {
        QStringList parts;
        QString head = nameColumns > 0 ? cutToColumns(name, nameColumns) : QString();
        if (barColumns >= 3) {
            const int inner = barColumns - 2;
            // For example, 42.3% on a 20-column bar (18 inside the brackets) gives 7 '#' and 11
            // '.'.
            const int filled = int(std::floor(fraction * inner));
            if (!head.isEmpty())
                head += QLatin1Char(' ');
            head += QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                    QString(inner - filled, QLatin1Char('.')) + QLatin1Char(']');
        }
        if (!head.isEmpty())
            parts << head;
        parts << paddedAmount;
        if (withSpeed)
            parts << paddedSpeed;
        if (withEta && !eta.isEmpty())
            parts << eta;
        QString line = parts.join(QStringLiteral("  "));
        // Without a head, the right-justified amount would start the line with blanks; they are
        // stripped here.
        while (line.startsWith(QLatin1Char(' ')))
            line.remove(0, 1);
        return line;
    };

    const int nameColumns = TerminalColumns(name);
    const int figures = TerminalColumns(paddedAmount) + 2 + TerminalColumns(paddedSpeed) +
                        (eta.isEmpty() ? 0 : 2 + TerminalColumns(eta));
    // Example: the amount "42.3%" is padded to 6, the speed to 11, and "ETA 0:12" takes 8, so the
    // figures are 6+2+11+2+8 = 29. At width 79 that leaves room 48. A 20-column name then fits
    // whole with a bar of min(50, 48-21) = 27.
    const int room = width - figures - 2; // for the name and the bar, with the blank between them
    const int minName = qMin(nameColumns, 8);
    constexpr int minBar = 10, maxBar = 50;
    QString line;
    // An unknown size draws no bar. The name is cut to the room, or dropped when the room is under
    // its 8-column minimum.
    if (!known) {
        line = compose(qMin(nameColumns, room), 0, true, true);
        if (nameColumns > 0 && room < minName)
            line = compose(0, 0, true, true);
    } else if (nameColumns > 0 && room >= nameColumns + 1 + minBar) {
        line = compose(nameColumns, qMin(maxBar, room - nameColumns - 1), true, true);
    } else if (nameColumns > 0 && room >= minName + 1 + minBar) {
        // The name is cut so that exactly the minimum bar of 10 columns remains.
        line = compose(room - 1 - minBar, minBar, true, true);
    } else if (room >= minBar) {
        line = compose(0, qMin(maxBar, room), true, true);
    } else {
        line = compose(0, 0, true, true);
    }
    // The shorter forms are tried in order: no ETA, then no speed either. If none fits, the amount
    // alone is cut to the width.
    for (const QString &shorter : {line, compose(0, 0, true, false), compose(0, 0, false, false)})
        if (TerminalColumns(shorter) <= width)
            return shorter;
    return cutToColumns(amount, width);
}

ConsoleProgress::ConsoleProgress()
{
    switch (CliOutput::mode()) {
    case CliOutput::Mode::Quiet:
        m_kind = None;
        break;
    case CliOutput::Mode::Json:
        m_kind = Json;
        break;
    case CliOutput::Mode::Plain:
        // The kind is fixed here, so a mode change after construction does not reach this object.
        m_kind = ::isatty(STDERR_FILENO) ? Bar : Lines;
        break;
    }
    m_clock.start();
}

int ConsoleProgress::terminalWidth() const
{
    struct winsize ws = {};
    // The width comes from stderr's window size, else a positive COLUMNS, else 80.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

double ConsoleProgress::speed(qint64 nowMs, qint64 done)
{
    m_samples.emplace_back(nowMs, done);
    // Samples from the last 3 s are kept, but always at least two. The speed is the byte change
    // since the oldest sample over the time since it: 0 bytes at 0 ms and 400,000 at 2000 ms gives
    // 200,000 B/s. A drop in done counts as 0.
    while (m_samples.size() > 2 && nowMs - m_samples.front().first > 3000)
        m_samples.pop_front();
    const auto &[firstMs, firstDone] = m_samples.front();
    return nowMs > firstMs ? double(qMax<qint64>(0, done - firstDone)) * 1000.0 / double(nowMs - firstMs)
                           : 0.0;
}

void ConsoleProgress::update(const QString &name, qint64 done, qint64 total, const QString &plainLine,
                             bool force)
{
    if (m_kind == None)
        return;
    const qint64 now = m_clock.elapsed();
    const double bytesPerSecond = speed(now, done);
    const qint64 pace = m_kind == Lines ? 5000 : 100;
    // Sampling happens before this check, so throttled updates still feed the speed window.
    // m_lastDraw starts far in the past so the first update always draws.
    if (!force && now - m_lastDraw < pace)
        return;
    m_lastDraw = now;
    switch (m_kind) {
    case Bar: {
        // One column short of the width: a line that fills the last column makes some terminals wrap.
        const int width = qMax(1, terminalWidth() - 1);
        QString line = FormatProgressBar(name, {done, total, bytesPerSecond}, width);
        // The trailing blanks overwrite what a longer previous line left after the carriage
        // return.
        line += QString(qMax(0, width - TerminalColumns(line)), QLatin1Char(' '));
        const QByteArray bytes = '\r' + line.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
        m_barShown = true;
        break;
    }
    case Lines:
        std::fprintf(stderr, "%s\n", plainLine.toUtf8().constData());
        std::fflush(stderr);
        break;
    case Json: {
        QJsonObject o{{QStringLiteral("type"), QStringLiteral("progress")},
                      {QStringLiteral("file"), name},
                      {QStringLiteral("received"), done},
                      {QStringLiteral("speed"), qRound64(bytesPerSecond)}};
        if (total > 0) {
            o.insert(QStringLiteral("size"), total);
            // The percent is rounded to one decimal: 423 of 1000 bytes gives 42.3.
            o.insert(QStringLiteral("percent"), std::round(double(done) * 1000.0 / double(total)) / 10.0);
            if (bytesPerSecond > 0)
                o.insert(QStringLiteral("eta"), qint64(std::ceil(double(total - done) / bytesPerSecond)));
        }
        CliOutput::writeJson(o);
        break;
    }
    case None:
        break;
    }
}

void ConsoleProgress::finish()
{
    // Only the bar leaves the cursor in the middle of a line; plain and JSON output already end
    // with a newline.
    if (m_barShown)
        std::fputc('\n', stderr);
    m_barShown = false;
}
