#pragma once

#include <QString>

#include <functional>

class QWidget;

// The folder browser: a folder chooser titled `title`, opened at `root` when it is the full path of an
// existing folder; any other text ("desktop", as callers pass, or a relative path, which is never
// looked up in the working folder) opens it at the desktop (the home folder where there is none). It
// offers folders only. True with `path` set to the chosen
// folder; false with `path` empty when the user cancels.
bool SelectFolder(QWidget *owner, const QString &title, const QString &root, QString &path);

// The same chooser without a loop of its own: it opens window-modal to `owner` and returns at once;
// `chosen` runs later with the folder picked (without trailing separator), and never when the user
// cancels or the owner goes away first.
void SelectFolderAsync(QWidget *owner, const QString &title, const QString &root,
                       std::function<void(const QString &folder)> chosen);
