/*
 * Keeps the run's output mode in one file-local variable and sends every result, status line and
 * error to stdout, stderr or compact JSON lines according to that mode. takeModeOptions should run
 * before the first write, because the mode stays Plain until it does. Each line is written as
 * UTF-8 with a trailing newline and flushed at once, so a reader on a pipe sees every line as soon
 * as it is written.
 */
#include "clioutput.h"

#include "terminaltext.h"

#include <QJsonDocument>

#include <cstdio>

namespace {
// Plain until setMode or takeModeOptions changes it. Every writer below reads it.
CliOutput::Mode s_mode = CliOutput::Mode::Plain;

void writeLine(FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    // Flushing after each line keeps JSON lines and status text visible at once, even when the
    // stream is a pipe and not a terminal.
    std::fflush(stream);
}
} // namespace

namespace CliOutput {

Mode mode()
{
    return s_mode;
}

void setMode(Mode mode)
{
    s_mode = mode;
}

bool takeModeOptions(QStringList &args, QString *error)
{
    bool quiet = false, json = false;
    QStringList rest;
    // Once a "--" has been seen, every later argument is kept as it stands, including a later
    // --quiet or --json.
    bool literal = false;
    for (const QString &a : args) {
        if (!literal && a == QLatin1String("--")) {
            literal = true;
            rest << a;
        } else if (!literal && (a == QLatin1String("--quiet") || a == QLatin1String("-q"))) {
            quiet = true;
        } else if (!literal && a == QLatin1String("--json")) {
            json = true;
        } else {
            rest << a;
        }
    }
    if (quiet && json) {
        if (error)
            *error = QStringLiteral("--quiet and --json cannot be used together");
        return false;
    }
    // `args` and the mode change only on success, so after the conflict above the caller still
    // holds the original list. For example, [-q, get, --, --json] becomes [get, --, --json] with
    // mode Quiet.
    args = rest;
    setMode(json ? Mode::Json : quiet ? Mode::Quiet : Mode::Plain);
    return true;
}

void writeJson(const QJsonObject &object)
{
    // A lone surrogate (text cut inside a pair) has no UTF-8 form: it is written as U+FFFD.
    QJsonObject clean = object;
    // Only top-level string values are cleaned. Strings nested inside arrays or objects pass
    // through unchanged.
    for (auto it = clean.begin(); it != clean.end(); ++it) {
        if (!it.value().isString())
            continue;
        const QString text = it.value().toString();
        it.value() = QString::fromUtf8(text.toUtf8());
    }
    writeLine(stdout, QString::fromUtf8(QJsonDocument(clean).toJson(QJsonDocument::Compact)));
}

void result(const QString &plainLine, const char *type, QJsonObject object)
{
    if (s_mode == Mode::Json) {
        // A "type" already present in the caller's object is overwritten.
        object.insert(QStringLiteral("type"), QLatin1String(type));
        writeJson(object);
    } else {
        writeLine(stdout, plainLine);
    }
}

void status(const QString &text)
{
    // Quiet mode matches neither branch, so status lines are dropped.
    if (s_mode == Mode::Json)
        writeJson({{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("text"), text}});
    else if (s_mode == Mode::Plain)
        writeLine(stderr, TerminalText(text));
}

void error(const QString &text)
{
    if (s_mode == Mode::Json)
        writeJson({{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("text"), text}});
    else
        writeLine(stderr, TerminalText(text));
}

} // namespace CliOutput
