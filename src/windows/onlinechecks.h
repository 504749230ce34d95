#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class CheckVerDoneEvent;
class GetNewsDoneEvent;
class QWidget;
class TCheckUpdate;
class TFrm_chk;
class TFrm_news;
class TGetNews;
struct TConfigInfo;

// The version check and the news check of the main window: starting them one at a time, the status
// texts, and the handling of the messages they post (the new-version window, then the news check; the
// news window, then the news number read). The window receives WM_CHECKVERDONE and WM_GETNEWSDONE and
// hands them here.
//
// Without a maker site (MakerSite) an automatic check does nothing and one the user asked for says
// [Message] "CheckFail". A check that ends without result clears its status text (when it still
// shows) and, when the user asked for it, says "CheckFail" too.
//
// Owned by the window; destroying it (the window's exit) cancels a running check and drops its
// result. User-interface thread only.
class OnlineChecks : public QObject
{
    Q_OBJECT

public:
    // `window` receives the messages and owns the dialogs; `config` is the window's settings record;
    // `setStatus` writes status bar panel 1 and `status` reads it.
    OnlineChecks(QWidget *window, TConfigInfo &config, std::function<void(const QString &)> setStatus,
                 std::function<QString()> status);
    ~OnlineChecks() override;

    void StartUpdateCheck(bool manual);
    void StartGetNews();

    // Handlers of WM_CHECKVERDONE and WM_GETNEWSDONE.
    void CheckVerDone(const CheckVerDoneEvent &e);
    void GetNewsDone(const GetNewsDoneEvent &e);

    // The program is ending: running checks are cancelled, results still on their way are dropped,
    // and no check starts any more.
    void stop();

    bool updateCheckRunning() const { return m_update; }
    bool newsCheckRunning() const { return m_news; }

private:
    void updateEnded(bool posted, bool manual);
    void setStatus(const QString &text);
    void clearOwnStatus();
    void checkFailed();

    QWidget *m_window;
    TConfigInfo &m_config;
    std::function<void(const QString &)> m_setStatus;
    std::function<QString()> m_status;
    QString m_ownStatus;
    QPointer<TCheckUpdate> m_update; // UpdateThread
    QPointer<TGetNews> m_news;       // NewsThread
    bool m_stopped = false;
};
