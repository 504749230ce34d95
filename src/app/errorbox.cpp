/*
 * Opens a critical box, window-modal to `owner`, captioned by the [Translation] Error text.
 */
#include "errorbox.h"

#include "lang.h"
#include "windowmodalbox.h"

QMessageBox *OpenErrorBox(QWidget *owner, const QString &text)
{
    return OpenWindowModalBox(
        owner, QMessageBox::Critical,
        GetLangText(QStringLiteral("Translation"), QStringLiteral("Error"), QStringLiteral("Error")), text);
}
