/*
 * Asks whether to exit while downloads run, through a Yes/No box that blocks only its owner window
 * and deletes itself when closed. m_box is a guarded pointer, so it turns null once the box is
 * gone and a new question can be asked. The answer is passed on through answered().
 */
#include "exitquestion.h"

#include "lang.h"
#include "tfrm_main.h"

#include <QMessageBox>
#include <QWidget>

ExitQuestion::ExitQuestion(QWidget *owner) : QObject(owner), m_owner(owner) {}

ExitQuestion::~ExitQuestion()
{
    // Deletes a box that is still open; a closed box has already freed itself and reads null here.
    delete m_box;
}

void ExitQuestion::ask(int running)
{
    if (m_box) {
        m_box->raise();
        m_box->activateWindow();
        return;
    }
    const QString text =
        FormatMessage(GetLangText(QStringLiteral("Message"), QStringLiteral("DownloadsRunning"),
                                  QStringLiteral("%d downloads task running, are you sure to exit now?")),
                      running);
    const QString caption =
        GetLangText(QStringLiteral("Translation"), QStringLiteral("Confirm"), QStringLiteral("Confirm"));
    auto *box =
        new QMessageBox(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, m_owner);
    box->setObjectName(QStringLiteral("exitQuestion"));
    box->setDefaultButton(QMessageBox::No);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // finished fires on every close, including done() from answerYes; any result other than Yes
    // gives answered(false).
    connect(box, &QMessageBox::finished, this,
            [this](int result) { emit answered(result == QMessageBox::Yes); });
    m_box = box;
    box->open();
}

bool ExitQuestion::isOpen() const
{
    return m_box && m_box->isVisible();
}

void ExitQuestion::answerYes()
{
    if (m_box)
        m_box->done(QMessageBox::Yes);
}
