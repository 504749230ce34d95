#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// How vireo-cli speaks, chosen once per run by the options --quiet and --json (see README, "Command
// line"). Every command writes through these functions, so the three modes hold alike for all:
//
//   plain  results on stdout, one line each; status lines, progress and errors on stderr. Progress is
//          a bar redrawn in place when stderr is a terminal, else a plain line every few seconds.
//   quiet  results on stdout; errors on stderr; no status lines and no progress.
//   json   stdout only, one JSON object per line (UTF-8), each with a "type": "result", "status",
//          "progress", "error" or "done"; nothing on stderr. Text from outside (titles, addresses,
//          server replies) is carried as it was read; the writer escapes quotes and control
//          characters, and bytes that are not UTF-8 were read as U+FFFD, so every line parses.
//
// Main thread only (the console download and the search report from there).
namespace CliOutput {

enum class Mode { Plain, Quiet, Json };

Mode mode();
void setMode(Mode mode);

// Takes --quiet (-q) and --json out of `args`, wherever they stand before a "--" (which is kept), and
// sets the mode. False, with `error` set, when both are given.
bool takeModeOptions(QStringList &args, QString *error);

// A result of the command (a search match, a media address, a saved file): `plainLine` on stdout in
// plain and quiet mode (the caller has made it fit for a terminal, see TerminalText); in JSON mode
// `object` with "type" set to `type`.
void result(const QString &plainLine, const char *type, QJsonObject object);
// A step of the work ("Parse page 1...", "Search Done"): stderr in plain mode, {"type":"status",
// "text":...} in JSON mode, nothing when quiet. `text` is raw; plain mode makes it fit for a terminal.
void status(const QString &text);
// Something that went wrong: stderr in plain and quiet mode, {"type":"error","text":...} in JSON mode.
void error(const QString &text);
// One JSON object as a line on stdout, flushed (JSON mode's writer; "type" is set by the caller).
void writeJson(const QJsonObject &object);

} // namespace CliOutput
