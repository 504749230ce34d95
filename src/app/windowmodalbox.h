#pragma once

#include <QMessageBox>
#include <QString>

// A message box modal to its owner window only (the program's other windows stay usable) that runs
// no loop of its own: it opens and returns at once, and frees itself when it closes. The caption
// comes from the caller (a [Translation] text such as "Error" or "Information").
QMessageBox *OpenWindowModalBox(QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                                const QString &text);
