#include "searchlist.h"

#include "configinfo.h"
#include "lang.h"
#include "mainwindowui.h"
#include "parseurl.h"
#include "resultlistview.h"
#include "siteprofile.h"
#include "textcodec.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QUrl>

#include <optional>

namespace {

const QString kMessage = QStringLiteral("Message");

// The sites of the site box, by index.
std::optional<TWebSite> siteOfIndex(int index)
{
    switch (index) {
    case 0:
        return TWebSite::GOOGLE;
    case 1:
        return TWebSite::YOUTUBE;
    case 2:
        return TWebSite::TUDOU;
    case 3:
        return TWebSite::MYVIDEO;
    default:
        return std::nullopt;
    }
}

} // namespace

SearchList::SearchList(const MainWindowUi &ui, const TConfigInfo &config, QWidget *owner)
    : m_ui(ui), m_config(config), m_owner(owner), prsrl1(std::make_unique<TParseURL>())
{
    prsrl1->setObjectName(QStringLiteral("prsrl1"));
    prsrl1->setThreadPriority(QThread::IdlePriority);
    prsrl1->setPageCount(0);
    prsrl1->OnBeforeParseEvent = [this](TParseURL *s) { prsrl1BeforeParseEvent(s); };
    prsrl1->OnGetHtml = [this](TParseURL *s) { prsrl1GetHtml(s); };
    prsrl1->OnParse = [this](TParseURL *s, int page) { prsrl1Parse(s, page); };
    prsrl1->OnParseMatch = [this](TParseURL *s, const TParseData &d) { prsrl1ParseMatch(s, d); };
    prsrl1->OnGetFail = [this](TParseURL *s) { prsrl1GetFail(s); };
    prsrl1->OnAfterParse = [this](TParseURL *s) { prsrl1AfterParse(s); };

    connect(m_ui.btn_Search, &QPushButton::clicked, this, &SearchList::btn_searchClick);
    // Search is the page's default button: Enter in the keyword box presses it.
    connect(m_ui.edt_key, &QLineEdit::returnPressed, this, &SearchList::btn_searchClick);
    connect(m_ui.btnCancel, &QPushButton::clicked, this, &SearchList::btnCancelClick);
    connect(m_ui.act_pre, &QAction::triggered, this, &SearchList::act_preExecute);
    connect(m_ui.CopyDownloadURL1, &QAction::triggered, this, &SearchList::CopyDownloadURL1Click);
}

SearchList::~SearchList()
{
    // The crawler's handlers reach this object: its run ends first, its fetch in flight cancelled.
    prsrl1->Stop();
    prsrl1.reset();
}

QString SearchList::networkFailureText()
{
    return QStringLiteral("Get search result failure, please check your network connection.");
}

QString SearchList::parseFailureText()
{
    return QStringLiteral("Can not parse search result.");
}

void SearchList::btn_searchClick()
{
    if (prsrl1->Busy())
        return;
    const std::optional<TWebSite> site = siteOfIndex(m_ui.cbb_site->currentIndex());
    if (!site)
        return;
    setPanel(0, QString());
    setPanel(1, QString());
    m_abortingText.clear();
    m_cancelled.store(false);

    const TSiteProfile &profile = SiteProfile(*site);
    const QString keyWord = SiteKeyWord(profile, trimBlanks(m_ui.edt_key->text()));
    const bool high = *site == TWebSite::TUDOU && m_ui.chkHigh->isChecked();
    prsrl1->setCurWebSite(*site);
    prsrl1->setKeyWord(keyWord);
    prsrl1->setSearchURL(FirstSearchURL(profile, keyWord, high));
    prsrl1->setPageCount(m_config.MaxPage);
    // A failure report without a page failure of this run comes from a video page: the run's own kind
    // is then 0, never the kind an earlier run left behind.
    prsrl1->setErrorType(0);
    try {
        prsrl1->Start();
    } catch (const std::exception &e) {
        QMessageBox::critical(
            m_owner,
            GetLangText(QStringLiteral("Translation"), QStringLiteral("Error"), QStringLiteral("Error")),
            QString::fromUtf8(e.what()));
    }
}

void SearchList::btnCancelClick()
{
    if (!prsrl1->Busy())
        return;
    m_cancelled.store(true);
    prsrl1->Abort();
    m_abortingText = GetLangText(kMessage, QStringLiteral("Aborting"), QStringLiteral("Aborting..."));
    setPanel(1, m_abortingText);
}

void SearchList::StopSearch()
{
    prsrl1->Abort();
}

void SearchList::prsrl1BeforeParseEvent(TParseURL *)
{
    m_ui.lv_result->clear();
    setPanel(0, QStringLiteral("Search... Please wait"));
}

void SearchList::prsrl1GetHtml(TParseURL *)
{
    post([this] { setPanel(0, QStringLiteral("Get search result...")); });
}

void SearchList::prsrl1Parse(TParseURL *, int pageID)
{
    const QString text = QStringLiteral("Parse page ") + QString::number(pageID) + QStringLiteral("...");
    post([this, text] { setPanel(0, text); });
}

void SearchList::prsrl1ParseMatch(TParseURL *, const TParseData &parseD)
{
    // A match whose video page was still being read when Cancel was pressed is not listed: after
    // Cancel, no new row appears. (A match whose page failed to come is listed, without its address.)
    if (m_cancelled.load())
        return;
    post([this, parseD] { appendRow(parseD); });
}

void SearchList::prsrl1GetFail(TParseURL *sender)
{
    // Kind 0 in a run that began with 0: a video page of a match could not be fetched.
    const int kind = sender->ErrorType();
    const QString text = kind == 2 ? parseFailureText() : networkFailureText();
    post([this, text] { setPanel(1, text); });
    sender->Abort();
}

void SearchList::prsrl1AfterParse(TParseURL *sender)
{
    // A run ended by a transport failure found nothing more than what is listed: say so.
    const bool brokenOff = !sender->LastRunError().isEmpty();
    if (brokenOff)
        setPanel(1, networkFailureText());
    if (sender->Aborted() || brokenOff)
        setPanel(0, GetLangText(kMessage, QStringLiteral("Aborted"), QStringLiteral("Aborted")));
    else
        setPanel(0, GetLangText(kMessage, QStringLiteral("SearchDone"), QStringLiteral("Search Done")));
    // Only "Aborting..." is over now; a failure of this run stays to be read.
    if (!m_abortingText.isEmpty() && m_ui.statPanel1->text() == m_abortingText)
        setPanel(1, QString());
    m_abortingText.clear();
    emit searchEnded();
}

void SearchList::post(std::function<void()> update)
{
    QMetaObject::invokeMethod(this, std::move(update), Qt::QueuedConnection);
}

void SearchList::setPanel(int panel, const QString &text)
{
    Q_ASSERT_X(QThread::currentThread() == thread(), "SearchList::setPanel", "off the user-interface thread");
    (panel == 0 ? m_ui.statPanel0 : m_ui.statPanel1)->setText(text);
    emit panelChanged(panel, text);
}

void SearchList::appendRow(const TParseData &parseD)
{
    Q_ASSERT_X(QThread::currentThread() == thread(), "SearchList::appendRow",
               "off the user-interface thread");
    const QString description = parseD.Description.isEmpty() ? QStringLiteral("N/A") : parseD.Description;
    m_ui.lv_result->addResult(parseD.Title, description, parseD.PlayURL, parseD.DownloadURL);
}

QTreeWidgetItem *SearchList::firstSelectedRow() const
{
    const QList<QTreeWidgetItem *> rows = m_ui.lv_result->selectedRowsInOrder();
    return rows.isEmpty() ? nullptr : rows.first();
}

void SearchList::act_preExecute()
{
    const QTreeWidgetItem *row = firstSelectedRow();
    if (!row)
        return;
    const QString play = trimBlanks(ResultListView::value(row, ResultListView::PlayURL));
    if (play.isEmpty())
        return;
    // Addresses from a web page: only web pages are opened, never a local file or another program.
    const QUrl url(play);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        QDesktopServices::openUrl(url);
}

void SearchList::CopyDownloadURL1Click()
{
    const QTreeWidgetItem *row = firstSelectedRow();
    if (row)
        QGuiApplication::clipboard()->setText(ResultListView::value(row, ResultListView::DownloadURL));
}
