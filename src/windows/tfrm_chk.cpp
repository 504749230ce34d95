/*
 * Builds the new-version dialog with fixed geometry, fills it through setOffer and writes the
 * silenced build when it closes. The constructor sets English captions, and the first showing
 * replaces them with translated ones and centres the window. Language changes after that translate
 * again. btn_get opens the download page and closes the window, and every way of closing passes
 * through done(), which writes the build at most once.
 */
#include "tfrm_chk.h"

#include "inifile.h"
#include "lang.h"
#include "tntmycheckbox.h"
#include "translateform.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kTranslation = QStringLiteral("Translation");

} // namespace

TFrm_chk::TFrm_chk(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("Frm_chk"));
    setWindowTitle(QStringLiteral("Find new version"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Fixed pixel size; the children are placed at absolute positions inside it.
    setFixedSize(339, 264);
    setWindowModality(Qt::WindowModal);

    pnl1 = new QFrame(this);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    pnl1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnl1->setGeometry(8, 8, 323, 190);
    mmo1 = new QPlainTextEdit(pnl1);
    mmo1->setObjectName(QStringLiteral("mmo1"));
    mmo1->setReadOnly(true);
    mmo1->setFrameStyle(QFrame::NoFrame);
    // The memo fills the sunken panel with a 2-pixel margin.
    auto *fill = new QVBoxLayout(pnl1);
    fill->setContentsMargins(2, 2, 2, 2);
    fill->addWidget(mmo1);

    chk1 = new Ttntmycheckbox(QStringLiteral("Not hint for this version"), this);
    chk1->setObjectName(QStringLiteral("chk1"));
    chk1->setGeometry(8, 206, 323, 20);
    // Ticked at the start, so simply closing silences this build.
    chk1->setChecked(true);

    btn_get = new QPushButton(QStringLiteral("Get it now"), this);
    btn_get->setObjectName(QStringLiteral("btn_get"));
    btn_get->setGeometry(155, 232, 85, 24);
    btn_get->setDefault(true);
    btn_close = new QPushButton(QStringLiteral("Close"), this);
    btn_close->setObjectName(QStringLiteral("btn_close"));
    btn_close->setGeometry(246, 232, 85, 24);
    // Enter triggers btn_get rather than Close.
    btn_close->setAutoDefault(false);

    connect(btn_get, &QPushButton::clicked, this, [this] {
        // With an empty page the button only closes.
        if (!m_downloadPage.isEmpty())
            QDesktopServices::openUrl(QUrl(m_downloadPage));
        close();
    });
    connect(btn_close, &QPushButton::clicked, this, &QWidget::close);
}

void TFrm_chk::setOffer(qint64 build, const QString &downloadPage, const QStringList &lines,
                        const QString &configFile)
{
    m_build = build;
    m_downloadPage = downloadPage;
    m_configFile = configFile;
    // One note per line; the earlier text is replaced, not added to.
    mmo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TFrm_chk::TranslateForm()
{
    ApplyDefaultFont(this); // the memo takes the window's font
    setWindowTitle(
        GetLangText(kTranslation, QStringLiteral("Frm_chk.caption"), QStringLiteral("Find New Version")));
    btn_get->setText(
        GetLangText(kTranslation, QStringLiteral("Frm_chk.btn_get.caption"), QStringLiteral("Get it now")));
    btn_close->setText(
        GetLangText(kTranslation, QStringLiteral("Frm_chk.btn_close.caption"), QStringLiteral("Close")));
    chk1->setCaption(GetLangText(kTranslation, QStringLiteral("Frm_chk.chk1.caption"),
                                 QStringLiteral("Not hint me for this version")));
    // The translated caption may be longer than the design one.
    chk1->setAutoSize(true);
    // Set only after translating, so changeEvent translates again only once the first showing has
    // done it.
    m_translated = true;
}

void TFrm_chk::showEvent(QShowEvent *e)
{
    // Translation and centring happen only at the first showing, so a window the user moved stays
    // put when shown again; it centres on the owner's screen, not on the owner.
    if (!m_translated) {
        TranslateForm();
        // Centred on the screen.
        if (QScreen *screen = (parentWidget() ? parentWidget()->screen() : this->screen()))
            move(screen->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(e);
}

void TFrm_chk::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    // A language change before the first showing is ignored, because that showing translates
    // anyway.
    if (e->type() == QEvent::LanguageChange && m_translated)
        TranslateForm();
}

void TFrm_chk::done(int result)
{
    // done() can run more than once (button, close box, Escape); m_closed limits the write to one.
    if (!m_closed) {
        m_closed = true;
        // Written only when ticked and a config path was given; a failed write is reported and the
        // dialog still closes.
        if (chk1->isChecked() && !m_configFile.isEmpty() &&
            !IniFile::writeInteger(m_configFile, QStringLiteral("CheckVer"), QStringLiteral("Build"),
                                   m_build))
            emit writeFailed(m_configFile);
    }
    QDialog::done(result);
}
