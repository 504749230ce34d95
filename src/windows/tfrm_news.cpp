/*
 * Shows a news page fetched from a web address inside a text browser that loads nothing else.
 * NewsDocument and NewsBrowser refuse every resource, pictures becoming a blank pixel. Link clicks
 * are resolved against the page's address and opened in the system browser only when they are web
 * addresses. Each showing made by the program retranslates the dialog and starts a fetch limited
 * in size and time; pageFetched decodes, simplifies and shows the body, or an error line. Closing
 * with the check box cleared sets the news ID to 0.
 */
#include "tfrm_news.h"

#include "lang.h"
#include "newspage.h"
#include "tntmycheckbox.h"
#include "translateform.h"
#include "webtextfetch.h"

#include <QDesktopServices>
#include <QEvent>
#include <QImage>
#include <QPushButton>
#include <QShowEvent>
#include <QStringDecoder>

namespace {

// 2 * 1024 * 1024 = 2,097,152 bytes is the largest body asked for; the deadline is 60,000 ms, that
// is 60 s.
constexpr qint64 kMaxPageBytes = 2 * 1024 * 1024;
constexpr int kPageDeadlineMs = 60000;

QString decodePage(const QByteArray &body)
{
    // The encoding is taken from the page itself; when no valid decoder results, UTF-8 is used.
    QStringDecoder decoder = QStringDecoder::decoderForHtml(body);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(body);
}

} // namespace

QVariant NewsDocument::loadResource(int type, const QUrl &)
{
    // Every refused request is counted, pictures included.
    ++m_refused;
    if (type == QTextDocument::ImageResource) {
        // An empty picture instead of the missing-picture sign.
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QVariant();
}

NewsBrowser::NewsBrowser(QWidget *parent) : QTextBrowser(parent), m_document(new NewsDocument(this))
{
    setDocument(m_document);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // With openLinks off, a click only emits anchorClicked; relative links are resolved against
    // the base URL that pageFetched sets.
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &link) { emit linkActivated(document()->baseUrl().resolved(link)); });
}

QVariant NewsBrowser::loadResource(int, const QUrl &)
{
    return QVariant(); // nothing is loaded on the browser's own behalf either
}

TFrm_news::TFrm_news(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("Frm_news"));
    setWindowTitle(QStringLiteral("Newsletter"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(431, 336);
    setWindowModality(Qt::WindowModal);

    wb1 = new NewsBrowser(this);
    wb1->setObjectName(QStringLiteral("wb1"));
    wb1->setGeometry(0, 0, 431, 265);
    chk_news = new Ttntmycheckbox(
        QStringLiteral("I have read this news, please do not show this message again."), this);
    chk_news->setObjectName(QStringLiteral("chk_news"));
    chk_news->setGeometry(8, 274, 415, 20);
    chk_news->setChecked(true);
    btn_close = new QPushButton(QStringLiteral("Close"), this);
    btn_close->setObjectName(QStringLiteral("btn_close"));
    btn_close->setGeometry(338, 302, 85, 24);
    btn_close->setDefault(true);

    connect(btn_close, &QPushButton::clicked, this, &QWidget::close);
    connect(wb1, &NewsBrowser::linkActivated, this, [](const QUrl &address) {
        if (WebTextFetch::isWebAddress(address.toString()))
            QDesktopServices::openUrl(address);
    });
}

TFrm_news::~TFrm_news() = default;

void TFrm_news::setNews(qint64 newsID, const QString &address)
{
    m_newsID = newsID;
    m_address = address;
}

void TFrm_news::TranslateForm()
{
    TranslateScheme scheme;
    scheme.windowName = QStringLiteral("Frm_news");
    scheme.mode = TranslateMode::B;
    scheme.captionMode = TranslateMode::C;
    scheme.rules = {
        {ControlKind::Button, TranslateRule::Caption | TranslateRule::Hint},
        {ControlKind::CheckBox},
    };
    ::TranslateForm(this, scheme);
}

void TFrm_news::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (e->spontaneous())
        return; // shown again by the window system (restored), not by the program
    TranslateForm();
    navigate();
}

void TFrm_news::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::LanguageChange && isVisible())
        TranslateForm();
}

void TFrm_news::navigate()
{
    // m_pageDone is false while a fetch is outstanding, and true at once when there is no address
    // to fetch.
    m_pageDone = false;
    if (m_address.isEmpty()) {
        m_pageDone = true;
        return;
    }
    if (!m_fetch) {
        m_fetch = new WebTextFetch(this);
        // Made at the first navigation and reused for later ones.
        connect(m_fetch, &WebTextFetch::finished, this, &TFrm_news::pageFetched);
    }
    m_fetch->start(m_address, kMaxPageBytes, kPageDeadlineMs);
}

void TFrm_news::pageFetched(bool ok, const QByteArray &body)
{
    m_pageDone = true;
    // Set first so that the error path also leaves the address as base; the success path sets it
    // again after setHtml replaces the content.
    wb1->document()->setBaseUrl(QUrl(m_address));
    if (ok) {
        wb1->setHtml(SimplifyNewsPage(decodePage(body), QUrl(m_address)));
        wb1->document()->setBaseUrl(QUrl(m_address)); // for the links
        return;
    }
    wb1->setPlainText(GetLangText(QStringLiteral("Message"), QStringLiteral("NewsPageFail"),
                                  QStringLiteral("The news page could not be loaded:")) +
                      QLatin1Char('\n') + m_address);
}

void TFrm_news::done(int result)
{
    // An unticked box zeroes m_newsID, however the dialog is closed.
    if (!chk_news->isChecked())
        m_newsID = 0;
    QDialog::done(result);
}
