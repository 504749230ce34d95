#pragma once

#include <QDialog>
#include <QString>
#include <QTextBrowser>

class QPushButton;
class Ttntmycheckbox;
class WebTextFetch;

// A page document that loads nothing a page refers to: every resource (image, style sheet, anything
// else) is refused, from the web and from local files alike.
class NewsDocument : public QTextDocument
{
    Q_OBJECT

public:
    using QTextDocument::QTextDocument;

    // Resources the page asked for and did not get.
    int refusedResources() const { return m_refused; }

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    int m_refused = 0;
};

// A page viewer that shows what it is given and nothing more: it loads no resource (NewsDocument),
// runs no script, and follows no link itself: a click on a link is reported by linkActivated() with
// the address resolved against the page.
class NewsBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit NewsBrowser(QWidget *parent = nullptr);

    NewsDocument *newsDocument() const { return m_document; }
    QVariant loadResource(int type, const QUrl &name) override;

signals:
    void linkActivated(const QUrl &address);

private:
    NewsDocument *m_document = nullptr;
};

// The news window (window "Frm_news"): the page of a news item and the choice to mark it as read.
// Opened window-modal to the main window after a news check; its owner takes NewsID() after it closed
// and frees it.
//
// At each showing it translates itself and, when it has an address, fetches the page (WebTextFetch,
// asynchronous, 200 only, at most 2 MiB) and shows its text with simple formatting (SimplifyNewsPage);
// links open in the default browser, http and https only. Closing it by any means with chk_news cleared makes
// its news number 0. User-interface thread only.
class TFrm_news : public QDialog
{
    Q_OBJECT

public:
    explicit TFrm_news(QWidget *owner);
    ~TFrm_news() override;

    void setNews(qint64 newsID, const QString &address);
    qint64 NewsID() const { return m_newsID; }
    QString address() const { return m_address; }
    // Whether the page has arrived (or failed) after the last showing.
    bool pageDone() const { return m_pageDone; }

    void TranslateForm();

    NewsBrowser *wb1 = nullptr;
    Ttntmycheckbox *chk_news = nullptr;
    QPushButton *btn_close = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;
    void done(int result) override;

private:
    void navigate();
    void pageFetched(bool ok, const QByteArray &body);

    WebTextFetch *m_fetch = nullptr;
    qint64 m_newsID = 0;
    QString m_address;
    bool m_pageDone = false;
};
