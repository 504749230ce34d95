#pragma once

#include <QString>

// How a new download task is named and which transfer it gets. Every name is free of control
// characters and short enough for the task's files (FitFileName). SiteKind: 0 Google Video and 2 other
// addresses are fetched in ranged parts, 1 YouTube and 3 other addresses in one request.
struct TJobNaming
{
    QString FileName; // the file name, extension included where one applies
    QString FileExt;  // the extension with its dot, possibly empty
    int SiteKind = 2;
};

// For an address typed, dropped or given on the command line (the new-download dialog's file name,
// the media address). `fileName` is used when it is a valid file name, cleaned; otherwise the task
// gets eight random letters. The extension is ".mp4" for Google Video media, else ".flv".
TJobNaming NameDownJob(const QString &fileName, const QString &mediaURL);

// For a search result (its title, play address and download address). The name comes from the
// download address where it gives one, else from the title, else eight random letters. A name from an
// address that ends in ".flv" keeps ".flv" as its extension.
TJobNaming NameResultJob(const QString &title, const QString &playURL, const QString &downloadURL);

// For a search result whose download address gives no name: the title cleaned, else eight random
// letters, with ".mp4" for a Google Video play address and ".flv" otherwise.
TJobNaming NameResultFromTitle(const QString &title, const QString &playURL);

// A name that cannot leave its folder: "", ".", ".." and names holding a path separator or a control
// character are refused.
bool IsSafeLeafName(const QString &name);
