#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class BalloonHint;
class DragRequestServer;
class QAction;
class QFrame;
class QMenu;
class QTimer;
class StaysOnTop;
class TPopForm;
class TPopHelper;
class TTzAnyDrop;
class WindowMover;

// What the drop window asks of the main window. The main window fills it with its own operations;
// tests fill it with recorders.
struct TFrmDragLinks
{
    // Receives WM_DRAGDOWNLOAD (sent, wParam 0: page-address flow on droppedText(), 1: direct-address
    // flow); shown or hidden by Show1; its screen gives the popups' work area.
    QPointer<QWidget> mainWindow;
    // Whether the main window runs an address flow now, e.g. one its own New Download started. The
    // drop window sends nothing then and starts its next flow at that flow's pageFlowEnded (a main
    // window takes one flow at a time and drops a request that comes while one runs), or at the next
    // try half a second later, whichever comes first. Unset: never.
    std::function<bool()> mainFlowRunning;
    std::function<void()> restoreFromTray;
    std::function<void()> exitProgram; // ExitRequested := true, then a close request
    std::function<void(QWidget *owner)> showAbout;
    std::function<bool(QString &errorText)> loadCodecLibraries;
    std::function<void(const QString &path)> addConvertFile;
    bool firstRun = false;         // shows the balloon that says what the window is for
    QString configFile;            // config.ini: [FrmDrag] "Left" and "Top" remember the window's place
    bool listenForRequests = true; // the local socket of DragRequestServer
};

// The drop window: a 32 x 32 window without frame that floats above the others for the whole run
// (also while the main window is in the tray), never takes the keyboard focus and has no taskbar
// button. Addresses dragged onto it from a browser start downloads; its menu opens a new download,
// shows or hides the main window, shows the About box or exits; it carries the popup notifier that
// announces finished downloads and conversions (ShowNotice).
//
// Drops: the dropped text is cut into web addresses (http, https; see DroppedAddresses), and each
// becomes one page-address flow of the main window: DroppedText := the address, then WM_DRAGDOWNLOAD
// 0 is sent. The drop itself ends first (a dialog inside the drop handler would hold the dragging
// program), and flows run one at a time: the next starts when the main window reports that the
// running one has ended (pageFlowEnded); while the main window runs a flow of its own, the next waits
// for that one's end. Other drops (files, pictures, other addresses, words)
// start nothing; a balloon at the window says so. The menu's New Download and the local socket's
// requests (WM_DRAGNEWDOWN: the direct-address flow, WM_DRAGDOWNLOAD 1) wait in the same line.
//
// Place: where the user last put it (config.ini [FrmDrag] "Left"/"Top", written when the window is
// destroyed, and only when the user moved it), else DefaultPlace of the primary screen; a place that
// is on no screen gives the default.
//
// User-interface thread only. Made by the main window at its first showing, freed with it.
class TFrmDrag : public QWidget
{
    Q_OBJECT

public:
    explicit TFrmDrag(const TFrmDragLinks &links);
    ~TFrmDrag() override;

    // The last address handed to a page-address flow (empty until something was dropped).
    QString droppedText() const { return DroppedText; }

    // One popup notice: kind 1 a finished download (links "Convert" and "Open Folder"), 2 a finished
    // conversion ("Open", "Open Folder"); `file` is the full path the links act on, `text` the
    // message. Returns the popup's number.
    int ShowNotice(int kind, const QString &file, const QString &text);

    // Applies the language file: the window's font and the menu items' captions; the image's hint.
    void TranslateForm();

    // left = screen width - round(screen width / 8), top = 30, on the given screen.
    static QPoint DefaultPlace(const QRect &screenGeometry);

    // The window's controls and components.
    QFrame *pnl1;
    QWidget *img1;
    QMenu *pm1;
    QAction *NewDownlad1;
    QAction *Show1;
    QAction *About1;
    QAction *Exit1;
    TTzAnyDrop *tznydrp1;
    TPopHelper *phlpr1;
    BalloonHint *ah1;
    QTimer *tmr1;

    DragRequestServer *requestServer() const { return m_server; }
    bool flowRunning() const { return m_flowRunning; }
    int waitingFlows() const { return int(m_flows.size()); }
    StaysOnTop *staysOnTop() const { return m_staysOnTop; }

public slots:
    // The main window's address flow has ended (task made, cancelled or failed).
    void pageFlowEnded();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void customEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Flow
    {
        enum Kind {
            Dropped,     // the page-address flow on a dropped address
            LastDropped, // the page-address flow on the address dropped last when it starts
            Direct       // the direct-address flow (WM_DRAGDOWNLOAD 1)
        };
        Kind kind;
        QString address;
    };

    void tmr1Timer();
    void NewDownlad1Click();
    void Show1Click();
    void About1Click();
    void Exit1Click();
    void tznydrp1DropText(const QString &text);
    void refuseDrop();
    void phlpr1LeftClick(TPopForm *sender);
    void phlpr1RightClick(TPopForm *sender);

    void addFlow(const Flow &flow);
    void scheduleNextFlow();
    void startNextFlow();

    QPoint rememberedPlace() const;
    void keepOnScreen();
    void savePlace();

    TFrmDragLinks m_links;
    QString DroppedText;
    QList<Flow> m_flows;
    bool m_flowRunning = false;
    bool m_flowScheduled = false;
    QTimer *m_busyRetry;
    std::unique_ptr<WindowMover> m_mover;
    StaysOnTop *m_staysOnTop;
    DragRequestServer *m_server = nullptr;
    QPoint m_loadedPlace; // as read from config.ini, when it held one
    bool m_hasLoadedPlace = false;
    QPoint m_placedAt; // where the first showing put it
    bool m_shown = false;
};
