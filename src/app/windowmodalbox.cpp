/*
 * Builds an OK-only message box on `owner`, opens it window-modal without blocking, and lets it
 * delete itself once closed.
 */
#include "windowmodalbox.h"

QMessageBox *OpenWindowModalBox(QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                                const QString &text)
{
    auto *box = new QMessageBox(icon, caption, text, QMessageBox::Ok, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return box;
}
