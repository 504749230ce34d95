#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QtGlobal>

// Notices between the program's parts, posted to a receiving QObject and handled in its
// customEvent() on the receiver's thread. The numbers are fixed; they are all above QEvent::User.
namespace WindowMessage {
constexpr int CrawlerFinish = 1025;   // to the crawler's receiver: a search run has ended
constexpr int WM_CONVERTJOBEND = 1027; // wParam: slot in ConvertJobs; lParam: 0 finished, 1 other end
constexpr int WM_CHECKVERDONE = 1035;  // wParam: build in the version file; lParam: 0 new version, 1 none
constexpr int WM_GETNEWSDONE = 1036;   // wParam: news number; lParam: news kind
constexpr int WM_DOWNJOBEND = 1125;    // wParam: index in DownJobs; lParam: 0 finished, 1 removed
constexpr int WM_DRAGDOWNLOAD = 2026;  // wParam: 1 direct-address flow, else page-address flow
constexpr int WM_DRAGNEWDOWN = 2027;   // to the drop window: show it
} // namespace WindowMessage

static_assert(WindowMessage::CrawlerFinish > QEvent::User);

class WindowMessageEvent : public QEvent
{
public:
    WindowMessageEvent(int message, qintptr wParam = 0, qintptr lParam = 0)
        : QEvent(QEvent::Type(message)), m_wParam(wParam), m_lParam(lParam)
    {
    }

    int message() const { return int(type()); }
    qintptr wParam() const { return m_wParam; }
    qintptr lParam() const { return m_lParam; }

private:
    qintptr m_wParam;
    qintptr m_lParam;
};

// Queues the message for `receiver`; safe from any thread. The receiver's thread delivers it.
inline void postWindowMessage(QObject *receiver, int message, qintptr wParam = 0, qintptr lParam = 0)
{
    QCoreApplication::postEvent(receiver, new WindowMessageEvent(message, wParam, lParam));
}
