#pragma once

#include <QElapsedTimer>
#include <QString>

#include <deque>
#include <utility>

// The progress line of a console download: what the three output modes of vireo-cli show of it
// (see clioutput.h).

struct TProgressNumbers
{
    qint64 done = 0;           // bytes of the file on the disk
    qint64 total = -1;         // the file's size; 0 or less when not known
    double bytesPerSecond = 0; // the recent speed
};

// Columns `text` takes on a terminal: East Asian wide characters two, combining marks none, others one.
int TerminalColumns(const QString &text);
// `seconds` as "m:ss", or "h:mm:ss" from an hour on.
QString FormatDuration(qint64 seconds);
// A speed as "812.5 KB/s" or, from 1024 KB/s on, "3.2 MB/s".
QString FormatSpeed(double bytesPerSecond);
// One bar line of at most `width` columns: "name [#####.....]  42.3%  160.2 KB/s  ETA 0:12". What does
// not fit goes, in this order: the name is cut (to "...") down to 8 columns, the bar shrinks to 10,
// the name goes, the ETA, the bar, the speed. A file of unknown size shows its bytes instead of the
// bar, percent and ETA. `name` must be fit for a terminal already (TerminalText).
QString FormatProgressBar(const QString &name, const TProgressNumbers &numbers, int width);

// Draws the progress of one download on the console by the output mode: a bar redrawn in place on a
// terminal (stderr) at most ten times a second, fitted to the terminal's width at each redraw; the
// plain line the caller gives every five seconds when stderr is not a terminal; a JSON "progress"
// object at most ten times a second; nothing when quiet. Main thread.
class ConsoleProgress
{
public:
    ConsoleProgress();
    // `plainLine` is the line for a stderr that is not a terminal. `force` draws regardless of the pace
    // (the last state before the end).
    void update(const QString &name, qint64 done, qint64 total, const QString &plainLine, bool force);
    // Ends the bar's line, so that what follows starts on a line of its own.
    void finish();

private:
    enum Kind { Bar, Lines, Json, None };
    double speed(qint64 nowMs, qint64 done);
    int terminalWidth() const;

    Kind m_kind;
    QElapsedTimer m_clock;
    qint64 m_lastDraw = -100000;
    bool m_barShown = false;
    std::deque<std::pair<qint64, qint64>> m_samples; // (ms, done) of the last few seconds
};
