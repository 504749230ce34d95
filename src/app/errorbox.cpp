#include "errorbox.h"

#include "lang.h"

#include <QMessageBox>

QMessageBox *OpenErrorBox(QWidget *owner, const QString &text)
{
    auto *box = new QMessageBox(
        QMessageBox::Critical,
        GetLangText(QStringLiteral("Translation"), QStringLiteral("Error"), QStringLiteral("Error")), text,
        QMessageBox::Ok, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(owner ? Qt::WindowModal : Qt::NonModal);
    box->open();
    return box;
}
