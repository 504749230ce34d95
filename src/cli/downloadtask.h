#pragma once

#include <QString>

// One download task as `vireo-cli fetch` and `vireo-cli get` run it: a TJob driven to its end in the
// console, its row shown on stderr, the partial file renamed at the end as the download list does.
struct TConsoleDownload
{
    QString URL;      // the media address
    QString SaveDir;  // an existing folder
    QString FileName; // the file name, extension included where one applies
    QString FileExt;  // the extension with its dot, possibly empty
    int SiteKind = 2; // 0 and 2: ranged parts; 1 and 3: one request
    // Ranged parts: failures in a row without progress before the download fails, and the first
    // pause before a failed part asks again (milliseconds, doubled each time); -1: the engine's own.
    int MaxRetries = -1;
    int RetryDelayMs = -1;
};

// Runs the task with the settings of config.ini. Returns 0 when done (the final path is printed on
// stdout), 1 when it failed (its log goes to stderr), 128 + the signal when SIGINT or SIGTERM stopped it
// (the state is kept for a later resume). Needs a QCoreApplication; runs its event loop.
int RunConsoleDownload(const TConsoleDownload &task);
