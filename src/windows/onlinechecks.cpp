/*
 * Runs the version check and then the news check for the main window, at most one of each at a
 * time, and turns their posted results into the new-version and news dialogs. StartUpdateCheck
 * keeps a TCheckUpdate in m_update. Its ended signal either leaves the result to the posted
 * message, which the window passes to CheckVerDone, or frees the check at once. CheckVerDone
 * starts the news check when the settings ask for news, either right away on "nothing new" or
 * after the new-version window closes. GetNewsDone shows the news window and stores the number
 * read when it closes. m_ownStatus remembers the status text written here, so only that text is
 * cleared, and m_stopped (set by stop) makes the start and result methods return at once.
 */
#include "onlinechecks.h"

#include "configinfo.h"
#include "lang.h"
#include "makersite.h"
#include "tcheckupdate.h"
#include "tfrm_chk.h"
#include "tfrm_news.h"
#include "tgetnews.h"
#include "windowmodalbox.h"

#include <QWidget>

namespace {

const QString kMessage = QStringLiteral("Message");
const QString kTranslation = QStringLiteral("Translation");

} // namespace

OnlineChecks::OnlineChecks(QWidget *window, TConfigInfo &config,
                           std::function<void(const QString &)> setStatus, std::function<QString()> status)
    : QObject(window), m_window(window), m_config(config), m_setStatus(std::move(setStatus)),
      m_status(std::move(status))
{}

OnlineChecks::~OnlineChecks()
{
    // stop() deletes any check still alive and marks this object stopped before it goes.
    stop();
}

void OnlineChecks::stop()
{
    // A check still running is cancelled with its fetch; a result already posted finds m_stopped.
    m_stopped = true;
    // QPointer turns null once a check object is destroyed elsewhere, so these deletes act only on
    // a check still alive.
    delete m_update;
    delete m_news;
}

void OnlineChecks::setStatus(const QString &text)
{
    // Remembered so clearOwnStatus can tell this text from text someone else put in the panel
    // since.
    m_ownStatus = text;
    m_setStatus(text);
}

void OnlineChecks::clearOwnStatus()
{
    // The panel is cleared only while it still shows this object's text: after "Checks update,
    // please wait..." another part writing "Saved" keeps "Saved" there.
    if (!m_ownStatus.isEmpty() && m_status() == m_ownStatus)
        m_setStatus(QString());
    m_ownStatus.clear();
}

void OnlineChecks::checkFailed()
{
    OpenWindowModalBox(m_window, QMessageBox::Warning,
                       GetLangText(kTranslation, QStringLiteral("Error"), QStringLiteral("Error")),
                       GetLangText(kMessage, QStringLiteral("CheckFail"),
                                   QStringLiteral("Unable to check for a new version.")));
}

void OnlineChecks::StartUpdateCheck(bool manual)
{
    if (m_stopped)
        return;
    if (m_update) {
        // One check at a time; the user's request makes the running one show its result.
        if (manual)
            m_update->Manual = true;
        return;
    }
    // The site is read anew from the settings at each start, so a changed config applies to the
    // next check.
    const MakerSite site = MakerSite::fromSettings(m_config.AppPath, m_config.ConfigFile);
    if (!site.hasBase()) {
        if (manual)
            checkFailed();
        return;
    }
    setStatus(GetLangText(kMessage, QStringLiteral("CheckNewVer"),
                          QStringLiteral("Checks update, please wait...")));
    // The window receives the posted result; this object is the parent, so the check also goes
    // with it.
    auto *check = new TCheckUpdate(m_window, this);
    check->ConfigFile = m_config.ConfigFile;
    check->Manual = manual;
    check->VersionFileURL = site.versionFile();
    check->DefaultDownloadPage = site.page(MakerSite::Page::Download).toString();
    // ended(true) means a CheckVerDoneEvent was posted and CheckVerDone frees the check;
    // ended(false) means no result, so it is freed here.
    connect(check, &MakerFileCheck::ended, this, [this, check](bool posted) {
        if (posted)
            return; // the window's message handler takes over
        // Read before freeing; a manual request may have been added to this check after it
        // started.
        const bool asked = check->Manual;
        m_update = nullptr;
        check->deleteLater();
        clearOwnStatus();
        if (asked)
            checkFailed();
    });
    m_update = check;
    check->Start();
}

void OnlineChecks::CheckVerDone(const CheckVerDoneEvent &e)
{
    if (m_stopped)
        return;
    // The check may already be gone when its event arrives; otherwise it is freed here, since
    // ended(true) left it alive.
    if (m_update) {
        m_update->deleteLater();
        m_update = nullptr;
    }
    // The panel is blanked whoever wrote it, then given the result text, or nothing while the
    // dialog is up.
    m_ownStatus.clear();
    m_setStatus(QString());
    // lParam 1 means nothing new, so the news check follows at once; 0 opens the new-version
    // window.
    if (e.lParam() == 1) {
        setStatus(GetLangText(kMessage, QStringLiteral("NoNewVer"), QStringLiteral("No new version.")));
        if (m_config.GetNews)
            StartGetNews();
        return;
    }
    QStringList lines = e.NewInfo;
    // Each note line is shown indented by one space.
    for (QString &line : lines)
        line.prepend(QLatin1Char(' '));
    auto *window = new TFrm_chk(m_window);
    window->setOffer(e.wParam(), e.NewVersionURL, lines, m_config.ConfigFile);
    connect(window, &TFrm_chk::writeFailed, this, [this](const QString &file) {
        OpenWindowModalBox(m_window, QMessageBox::Critical,
                           GetLangText(kTranslation, QStringLiteral("Error"), QStringLiteral("Error")),
                           QStringLiteral("Unable to write to %1").arg(file));
    });
    // The news check starts only once this window is closed.
    connect(window, &QDialog::finished, this, [this, window] {
        window->deleteLater();
        if (m_config.GetNews)
            StartGetNews();
    });
    window->open();
}

void OnlineChecks::StartGetNews()
{
    // A news check already running is left alone; unlike the version check there is no manual flag
    // to pass on.
    if (m_stopped || m_news)
        return;
    const MakerSite site = MakerSite::fromSettings(m_config.AppPath, m_config.ConfigFile);
    if (!site.hasBase())
        return;
    // The default is empty, so without a language entry the panel shows nothing during the news
    // check.
    setStatus(GetLangText(kMessage, QStringLiteral("GetNews"), QString()));
    auto *check = new TGetNews(m_window, this);
    check->LastMsgID = m_config.MsgID;
    check->NewsFileURL = site.newsFile();
    check->DefaultNewsPage = site.page(MakerSite::Page::News).toString();
    connect(check, &MakerFileCheck::ended, this, [this, check](bool posted) {
        if (posted)
            return;
        // Unlike a failed version check, a news check without result tells the user nothing.
        m_news = nullptr;
        check->deleteLater();
        clearOwnStatus();
    });
    m_news = check;
    check->Start();
}

void OnlineChecks::GetNewsDone(const GetNewsDoneEvent &e)
{
    if (m_stopped)
        return;
    if (m_news) {
        m_news->deleteLater();
        m_news = nullptr;
    }
    m_ownStatus.clear();
    // No window when the posted number is the one already read, is 0, or lParam is 2.
    if (e.wParam() == m_config.MsgID || e.wParam() == 0 || e.lParam() == 2) {
        setStatus(GetLangText(kMessage, QStringLiteral("NoNews"), QStringLiteral("No unread news.")));
        return;
    }
    m_setStatus(QString());
    auto *window = new TFrm_news(m_window);
    window->setNews(e.wParam(), e.NewsURL);
    connect(window, &QDialog::finished, this, [this, window] {
        // Whatever number the window reports becomes the last one read, which the next check
        // passes on as LastMsgID.
        m_config.MsgID = qint32(window->NewsID());
        window->deleteLater();
    });
    window->open();
}
