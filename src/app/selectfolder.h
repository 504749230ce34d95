#pragma once

#include <QString>

class QWidget;

// The folder browser: a folder chooser titled `title`, opened at `root` ("desktop" or a folder that
// does not exist opens at the desktop), offering folders only. True with `path` set to the chosen
// folder; false with `path` empty when the user cancels.
bool SelectFolder(QWidget *owner, const QString &title, const QString &root, QString &path);
