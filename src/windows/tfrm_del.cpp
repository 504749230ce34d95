/*
 * Builds the remove-confirmation dialog at fixed positions and runs it without a nested event
 * loop. ask() stores the continuation and its context, centres the dialog on its owner and shows
 * it. done() records the outcome, runs the continuation at most once and frees the dialog later.
 * The first showing translates the form.
 */
#include "tfrm_del.h"

#include "lang.h"
#include "tntmycheckbox.h"
#include "translateform.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

TFrm_del::TFrm_del(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Frm_del"));
    setWindowTitle(QStringLiteral("Remove Task"));
    setFont(QFont(QStringLiteral("Arial"), 9));
    setFixedSize(348, 186);
    setSizeGripEnabled(false);

    lbl1 = new QLabel(QStringLiteral("The program will remove the task, are you sure\uFF1F"), this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->setGeometry(24, 40, 281, 49);
    lbl1->setWordWrap(true);
    lbl1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    chk1 = new Ttntmycheckbox(QStringLiteral("Remove downloaded files together."), this);
    chk1->setObjectName(QStringLiteral("chk1"));
    chk1->setGeometry(24, 122, 218, 16);
    chk1->setChecked(true);

    btn1 = new QPushButton(QStringLiteral("&OK"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setGeometry(152, 144, 75, 25);
    btn2 = new QPushButton(QStringLiteral("&Cancel"), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    btn2->setGeometry(248, 144, 75, 25);

    connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrm_del::ask(QObject *context, std::function<void(const TFrm_del &)> done)
{
    m_context = context;
    // m_hasContext tells a null context (always call back) from one destroyed since, which the
    // QPointer would also show as null.
    m_hasContext = context != nullptr;
    m_done = std::move(done);
    if (QWidget *owner = parentWidget()) {
        const QRect area = owner->isVisible() ? owner->frameGeometry() : owner->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::NonModal);
    show();
}

void TFrm_del::done(int result)
{
    Confirmed = result == QDialog::Accepted;
    if (Confirmed)
        RemoveFiles = chk1->isChecked();
    QDialog::done(result);
    // Moved out and cleared before the call, so a second done(), even one reached from inside the
    // callback, finds nothing to run.
    auto callback = std::move(m_done);
    m_done = nullptr;
    if (callback && (!m_hasContext || m_context))
        callback(*this);
    // Deferred, because deleting the dialog here would free it while its own done() is still
    // running.
    deleteLater();
}

void TFrm_del::showEvent(QShowEvent *e)
{
    if (!m_translated) {
        m_translated = true;
        translate();
    }
    QDialog::showEvent(e);
}

void TFrm_del::changeEvent(QEvent *e)
{
    // Ignored before the first showing, which translates anyway; afterwards Config.LangFile
    // follows the new language so that translate() reads it.
    if (e->type() == QEvent::LanguageChange && m_translated) {
        Config.LangFile = LangFileName();
        translate();
    }
    QDialog::changeEvent(e);
}

void TFrm_del::translate()
{
    TranslateScheme scheme;
    scheme.windowName = QStringLiteral("Frm_del");
    scheme.mode = TranslateMode::A;
    scheme.captionMode = TranslateMode::A;
    scheme.langFile = Config.LangFile.isEmpty() ? LangFileName() : Config.LangFile;
    // The check box is neither a label nor a button: it keeps its design text.
    scheme.rules = {
        {ControlKind::Label, TranslateRule::Caption | TranslateRule::Hint},
        {ControlKind::Button, TranslateRule::Caption | TranslateRule::Hint},
    };
    ::TranslateForm(this, scheme);
}
