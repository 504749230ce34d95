#pragma once

#include <QString>

#include <functional>

// Renames `from` to `to` unless something exists at `to` already (then nothing is touched). Returns 0,
// or the errno value of the failure (EEXIST when `to` exists). Never replaces a file, also where the
// file system lacks an atomic "rename without replacing" (it then links and unlinks).
int RenameNoReplace(const QString &from, const QString &to);

// Where a finished task's data ended up.
struct TFinalFile
{
    QString FileName; // the name the data now has in the save folder (the partial's name on failure)
    bool Moved = false;
    QString Error; // why the partial file could not be given a final name
};

// Gives a finished task's partial file (saveDir + fileName + ".bkd") its final name without ever
// replacing a file: saveDir + fileName when that is free, else the first of "(1)" + fileName,
// "(2)" + fileName ... (cut to fit the file system, as FitFileName does) that no file takes and
// `heldByOther` does not report held by another task. A partial file that is missing or no regular
// file, or a move that fails for another reason, leaves the data where it is and reports it, FileName
// then naming the partial file.
TFinalFile MovePartialToFinal(const QString &saveDir, const QString &fileName,
                              const std::function<bool(const QString &path)> &heldByOther);
