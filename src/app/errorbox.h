#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// An error box (error icon, one OK button, caption [Translation] "Error") modal to `owner` only, opened
// without waiting for it: the caller goes on at once and the box frees itself when closed. Returns the
// box (for tests).
QMessageBox *OpenErrorBox(QWidget *owner, const QString &text);
