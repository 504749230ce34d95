/*
 * Runs a small always-on-top drop target that never takes focus. Text dropped on its panel becomes
 * web addresses queued as flows, while files and pictures are refused with a balloon. Flows run
 * one at a time. Each starts from the event loop, sends WM_DRAGDOWNLOAD to the main window and
 * waits for pageFlowEnded. If the main window reports a flow of its own, a timer retries. The
 * window's place comes from the config file and is saved at destruction only if the user moved it.
 * It also shows file notices whose links open or convert the file or open its folder.
 */
#include "tfrmdrag.h"

#include "balloonhint.h"
#include "dragrequestserver.h"
#include "droppedaddresses.h"
#include "droppedpicture.h"
#include "droppictures.h"
#include "inifile.h"
#include "lang.h"
#include "menuitemlink.h"
#include "neveractive.h"
#include "staysontop.h"
#include "tpopform.h"
#include "tpophelper.h"
#include "translateform.h"
#include "ttzanydrop.h"
#include "windowmessage.h"
#include "windowmover.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <limits>

namespace {

const QString kMessage = QStringLiteral("Message");
const QString kTranslation = QStringLiteral("Translation");
const QString kSection = QStringLiteral("FrmDrag");
// Fallback for the hint and balloon when the language file has no [Message] Drag entry.
const QString kDragDefault = QStringLiteral("You can play URL to here to download the video.");

// The window is a 32-pixel square; kSide / 2 is its centre offset when checking a place is on a
// screen.
constexpr int kSide = 32;
// Flows waiting at most; further addresses of a drop are not taken.
constexpr int kMaxWaitingFlows = 100;
// While the main window is busy with something that ends no flow (its new-download dialog open for
// the result list), the drop window asks again at this interval.
constexpr int kBusyRetryMs = 500;

// The window's picture (img1): centred and stretched, on a transparent ground.
class DropImage : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Inset by one pixel on each side so the image clears the panel's edge.
        DropPictures::paintDropImage(p, QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

} // namespace

// Tool keeps it off the taskbar; frameless, always on top and never focused, so dropping onto it
// does not take focus from other windows.
TFrmDrag::TFrmDrag(const TFrmDragLinks &links)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_links(links), m_mover(std::make_unique<WindowMover>(this)), m_staysOnTop(new StaysOnTop(this))
{
    setObjectName(QStringLiteral("FrmDrag"));
    setWindowTitle(QStringLiteral("Drag Zovira Download"));
    new NeverActive(this);
    setFixedSize(kSide, kSide);
    // Half transparent where a compositor draws windows; without one the window is simply opaque.
    setWindowOpacity(190 / 255.0);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(192, 220, 192)); // money green
    setPalette(palette);
    setAutoFillBackground(true);

    pnl1 = new QFrame(this);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    pnl1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnl1->setLineWidth(2);
    // The panel fills the whole window and the image fills the panel inside its 2-pixel sunken
    // frame, so the filtered image covers nearly every pixel a user can press.
    pnl1->setGeometry(rect());
    QPalette sky = pnl1->palette();
    sky.setColor(QPalette::Window, QColor(166, 202, 240)); // sky blue
    pnl1->setPalette(sky);
    pnl1->setAutoFillBackground(true);

    img1 = new DropImage(pnl1);
    img1->setObjectName(QStringLiteral("img1"));
    img1->setGeometry(pnl1->contentsRect());
    img1->installEventFilter(this);

    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    NewDownlad1 = AddMenuItem(pm1, QStringLiteral("NewDownlad1"), QStringLiteral("New Downlad..."));
    NewDownlad1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    AddMenuSeparator(pm1, QStringLiteral("N3"));
    Show1 = AddMenuItem(pm1, QStringLiteral("Show1"), QStringLiteral("Open/&Hide Vireo Zovira Downad"));
    AddMenuSeparator(pm1, QStringLiteral("N1"));
    About1 = AddMenuItem(pm1, QStringLiteral("About1"), QStringLiteral("&About"));
    AddMenuSeparator(pm1, QStringLiteral("N2"));
    Exit1 = AddMenuItem(pm1, QStringLiteral("Exit1"), QStringLiteral("E&xit"));
    connect(NewDownlad1, &QAction::triggered, this, &TFrmDrag::NewDownlad1Click);
    connect(Show1, &QAction::triggered, this, &TFrmDrag::Show1Click);
    connect(About1, &QAction::triggered, this, &TFrmDrag::About1Click);
    connect(Exit1, &QAction::triggered, this, &TFrmDrag::Exit1Click);

    tznydrp1 = new TTzAnyDrop(this);
    tznydrp1->setObjectName(QStringLiteral("tznydrp1"));
    tznydrp1->setHandledTarget(pnl1);
    // The drop point and key state are ignored; only the dropped text matters.
    tznydrp1->OnDropText = [this](const QPoint &, TDropKeyState, const QString &text) {
        tznydrp1DropText(text);
    };
    tznydrp1->OnDropFile = [this](const QPoint &, TDropKeyState, const QStringList &) { refuseDrop(); };
    // A picture is refused as it is, without being decoded.
    tznydrp1->OnDropBmp = [this](const QPoint &, TDropKeyState, const DroppedPicture &) { refuseDrop(); };

    phlpr1 = new TPopHelper(this);
    phlpr1->setObjectName(QStringLiteral("phlpr1"));
    phlpr1->ClickHide = true;
    phlpr1->MessageColor = QColor(255, 251, 240); // cream
    phlpr1->MessageFont = QFont(QStringLiteral("Tahoma"), 8);
    phlpr1->MessageFontColor = Qt::blue;
    phlpr1->TitleColor = Qt::yellow;
    phlpr1->TitleFont = QFont(QStringLiteral("Tahoma"), 8);
    phlpr1->MsgType = 0;
    phlpr1->OnLeftClick = [this](TPopForm *sender) { phlpr1LeftClick(sender); };
    phlpr1->OnRightClick = [this](TPopForm *sender) { phlpr1RightClick(sender); };
    phlpr1->setWorkAreaWindow(m_links.mainWindow);

    ah1 = new BalloonHint(this);
    ah1->setObjectName(QStringLiteral("ah1"));
    ah1->setShowTime(4000);

    m_busyRetry = new QTimer(this);
    // Single-shot: startNextFlow restarts it on each busy check, so retries stop as soon as a flow
    // starts or the queue empties.
    m_busyRetry->setSingleShot(true);
    m_busyRetry->setInterval(kBusyRetryMs);
    connect(m_busyRetry, &QTimer::timeout, this, &TFrmDrag::scheduleNextFlow);

    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    // The first-run balloon comes 300 ms after start, and only once, because tmr1Timer stops the
    // timer.
    tmr1->setInterval(300);
    connect(tmr1, &QTimer::timeout, this, &TFrmDrag::tmr1Timer);
    if (m_links.firstRun)
        tmr1->start();

    if (!m_links.configFile.isEmpty()) {
        // Both keys must hold numbers; anything else is no place.
        constexpr int kNone = std::numeric_limits<int>::min();
        // With Left = 120 and Top missing or not a number, Top reads as kNone and no place is
        // kept, so the default place is used.
        const IniDocument ini = IniDocument::load(m_links.configFile);
        const int left = ini.readInteger(kSection, QStringLiteral("Left"), kNone);
        const int top = ini.readInteger(kSection, QStringLiteral("Top"), kNone);
        if (left != kNone && top != kNone) {
            m_loadedPlace = QPoint(left, top);
            m_hasLoadedPlace = true;
        }
    }
    // Queued, so keepOnScreen runs from the event loop after the removal signal has returned.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &TFrmDrag::keepOnScreen, Qt::QueuedConnection);

    if (m_links.listenForRequests) {
        // The request server exists only when the links ask for it and is owned by this window.
        m_server = new DragRequestServer(this, this);
        m_server->listen();
    }
}

TFrmDrag::~TFrmDrag()
{
    // Saving at destruction records the last place the user dragged it to.
    savePlace();
}

QPoint TFrmDrag::DefaultPlace(const QRect &screenGeometry)
{
    const int width = screenGeometry.width();
    // Puts the window one eighth of the width in from the screen's right edge, 30 pixels down. On
    // a 1920×1080 screen at 0,0 that is (1680, 30); on a 1280-wide screen at x 1920 it is (3040,
    // 30).
    return QPoint(screenGeometry.x() + width - qRound(width / 8.0), screenGeometry.y() + 30);
}

QPoint TFrmDrag::rememberedPlace() const
{
    const auto onScreen = [](const QPoint &topLeft) {
        // Tests the window's centre, so a saved place on a monitor that is gone now falls back to
        // the default.
        return QGuiApplication::screenAt(topLeft + QPoint(kSide / 2, kSide / 2)) != nullptr;
    };
    if (m_hasLoadedPlace && onScreen(m_loadedPlace))
        return m_loadedPlace;
    QScreen *primary = QGuiApplication::primaryScreen();
    // With no primary screen at all, it uses (0, 30).
    return primary ? DefaultPlace(primary->geometry()) : QPoint(0, 30);
}

void TFrmDrag::keepOnScreen()
{
    // Only after the first showing. When a removed screen leaves the centre off every screen, the
    // window goes back to the default, and m_placedAt follows so savePlace treats this as no user
    // choice.
    if (m_shown && !QGuiApplication::screenAt(geometry().center())) {
        QScreen *primary = QGuiApplication::primaryScreen();
        if (primary) {
            m_placedAt = DefaultPlace(primary->geometry());
            move(m_placedAt);
        }
    }
}

void TFrmDrag::savePlace()
{
    // A window never shown has no meaningful position to save.
    if (!m_shown || m_links.configFile.isEmpty())
        return;
    // Only a place the user chose is remembered: the default follows the screen's width.
    if (pos() == m_placedAt)
        return;
    // Top is written only after Left was written successfully.
    if (IniFile::writeInteger(m_links.configFile, kSection, QStringLiteral("Left"), x()))
        IniFile::writeInteger(m_links.configFile, kSection, QStringLiteral("Top"), y());
}

void TFrmDrag::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showings sent by the window system skip this; only showings the program asks for place and
    // translate.
    if (event->spontaneous())
        return;
    // At each showing: the place (the first time), the language, the image's hint.
    if (!m_shown) {
        // The remembered place is applied only the first time; later showings keep wherever the
        // window is.
        m_placedAt = rememberedPlace();
        move(m_placedAt);
    }
    m_shown = true;
    TranslateForm();
}

void TFrmDrag::TranslateForm()
{
    TranslateScheme scheme;
    scheme.windowName = objectName();
    scheme.mode = TranslateMode::B;
    scheme.langFile = LangFileName();
    scheme.rules = {{ControlKind::MenuItem, TranslateRule::Caption | TranslateRule::OnlyUnboundMenuItems}};
    ::TranslateForm(this, scheme);
    // Set after the scheme pass on every translation, so the hint follows the current language.
    img1->setToolTip(GetLangText(kMessage, QStringLiteral("Drag"), kDragDefault));
}

void TFrmDrag::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        TranslateForm();
}

void TFrmDrag::customEvent(QEvent *event)
{
    const auto *message = dynamic_cast<WindowMessageEvent *>(event);
    // A WM_DRAGNEWDOWN message queues a direct-address flow; every other custom event goes to the
    // base class.
    if (message && message->message() == WindowMessage::WM_DRAGNEWDOWN) {
        addFlow({Flow::Direct, QString()});
        return;
    }
    QWidget::customEvent(event);
}

bool TFrmDrag::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != img1)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Records where the drag began; false lets the press continue to the image.
        if (mouse->button() == Qt::LeftButton)
            m_mover->press(mouse->globalPosition().toPoint());
        return false;
    }
    case QEvent::MouseMove: {
        // Only a move with the left button alone, without Shift, Ctrl or Alt, moves the window.
        auto *mouse = static_cast<QMouseEvent *>(event);
        const Qt::KeyboardModifiers keys = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
        if (mouse->buttons() == Qt::LeftButton && !(mouse->modifiers() & keys))
            return m_mover->move(mouse->globalPosition().toPoint());
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_mover->release();
        return false;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // Ends any drag the first press began, then toggles the main window; the double click
            // is consumed.
            m_mover->release();
            Show1Click();
            return true;
        }
        return false;
    case QEvent::ContextMenu:
        // The menu opens at the pointer and the event is consumed.
        pm1->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    default:
        return false;
    }
}

void TFrmDrag::tmr1Timer()
{
    // Stopped first, so the balloon shows once.
    tmr1->stop();
    ah1->showBalloon(this,
                     GetLangText(kTranslation, QStringLiteral("Information"), QStringLiteral("Information")),
                     GetLangText(kMessage, QStringLiteral("Drag"), kDragDefault), 300);
}

// ---- drops and flows ----

void TFrmDrag::tznydrp1DropText(const QString &text)
{
    // Only the free places are offered: with 97 flows waiting, room is 3 and at most three
    // addresses are taken. A full queue gives room 0, and an empty result then raises no refusal
    // balloon.
    const int room = kMaxWaitingFlows - int(m_flows.size());
    const QStringList addresses = DroppedAddresses(text, qMax(0, room));
    if (addresses.isEmpty()) {
        if (room > 0)
            refuseDrop();
        return;
    }
    for (const QString &address : addresses)
        addFlow({Flow::Dropped, address});
}

void TFrmDrag::refuseDrop()
{
    ah1->showBalloon(this,
                     GetLangText(kTranslation, QStringLiteral("Information"), QStringLiteral("Information")),
                     GetLangText(kMessage, QStringLiteral("DropRefused"),
                                 QStringLiteral("Only web addresses (http, https) can be dropped here.")),
                     300);
}

void TFrmDrag::NewDownlad1Click()
{
    // Queued behind any waiting drops and carries no address of its own, so DroppedText stays as
    // the last dropped flow set it.
    addFlow({Flow::LastDropped, QString()});
}

void TFrmDrag::addFlow(const Flow &flow)
{
    // A full queue drops the new flow without notice.
    if (m_flows.size() >= kMaxWaitingFlows)
        return;
    // Requests for the direct-address flow carry nothing: one waiting is as good as many.
    if (flow.kind == Flow::Direct)
        for (const Flow &waiting : std::as_const(m_flows))
            if (waiting.kind == Flow::Direct)
                return;
    m_flows << flow;
    scheduleNextFlow();
}

void TFrmDrag::scheduleNextFlow()
{
    // Always from the event loop, so a drop (or a menu command) has ended before a flow opens a dialog.
    if (m_flowScheduled || m_flowRunning || m_flows.isEmpty())
        return;
    m_flowScheduled = true;
    // Queued through the event loop. m_flowScheduled allows only one pending call and is cleared
    // before startNextFlow, so that call can schedule the next flow itself.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_flowScheduled = false;
            startNextFlow();
        },
        Qt::QueuedConnection);
}

void TFrmDrag::startNextFlow()
{
    // Without a main window, flows stay queued.
    if (m_flowRunning || m_flows.isEmpty() || !m_links.mainWindow)
        return;
    if (m_links.mainFlowRunning && m_links.mainFlowRunning()) {
        m_busyRetry->start(); // its end (pageFlowEnded) starts this one, else the next try
        return;
    }
    // First in, first out.
    const Flow flow = m_flows.takeFirst();
    m_flowRunning = true;
    // Only a dropped flow sets DroppedText. The message's parameter is 1 for a direct-address flow
    // and 0 for the others.
    if (flow.kind == Flow::Dropped)
        DroppedText = flow.address;
    WindowMessageEvent message(WindowMessage::WM_DRAGDOWNLOAD, flow.kind == Flow::Direct ? 1 : 0);
    // sendEvent is synchronous; m_flowRunning is set beforehand, so drops or messages handled
    // during the call only queue and start nothing nested.
    QCoreApplication::sendEvent(m_links.mainWindow, &message);
}

void TFrmDrag::pageFlowEnded()
{
    // The end of this window's flow, or of one the main window ran itself while a drop waited.
    m_flowRunning = false;
    // Lets the next waiting flow start from the event loop.
    scheduleNextFlow();
}

// ---- menu ----

void TFrmDrag::Show1Click()
{
    // A minimised window counts as not shown: where hiding minimises (no tray), it comes back.
    QWidget *main = m_links.mainWindow;
    // A visible main window is closed; otherwise it is brought back through restoreFromTray, if
    // that link is set.
    if (main && main->isVisible() && !main->isMinimized())
        main->close();
    else if (m_links.restoreFromTray)
        m_links.restoreFromTray();
}

void TFrmDrag::About1Click()
{
    // Unset links do nothing here and in Exit1Click.
    if (m_links.showAbout)
        m_links.showAbout(this);
}

void TFrmDrag::Exit1Click()
{
    if (m_links.exitProgram)
        m_links.exitProgram();
}

// ---- notices ----

int TFrmDrag::ShowNotice(int kind, const QString &file, const QString &text)
{
    // The helper's fields are shared by all notices, so each call rewrites type, file, title and
    // fonts before showing.
    phlpr1->MsgType = kind;
    phlpr1->FileName = file;
    phlpr1->Title = GetLangText(kTranslation, QStringLiteral("Information"), QStringLiteral("Information"));
    for (QFont *font : {&phlpr1->TitleFont, &phlpr1->MessageFont}) {
        // Fonts follow the program's current default each time, not the ones set in the
        // constructor.
        font->setFamily(GetDefaultFont());
        font->setPointSize(GetDefaultFontSize());
    }
    // A kind-1 notice offers Convert on its left link, any other kind offers Open; the right link
    // always opens the folder.
    const QString left = kind == 1
                             ? GetLangText(kMessage, QStringLiteral("Convert"), QStringLiteral("Convert"))
                             : GetLangText(kMessage, QStringLiteral("Open"), QStringLiteral("Open"));
    const QString right = GetLangText(kMessage, QStringLiteral("OpenDir"), QStringLiteral("Open Folder"));
    return phlpr1->ShowPop(text, left, right);
}

void TFrmDrag::phlpr1LeftClick(TPopForm *sender)
{
    // The popup closes after the click; what the link does runs afterwards, on its own notice.
    const int kind = sender->MsgType;
    // Type and file are copied by value, so the deferred work never reads the popup.
    const QString file = sender->FileName;
    QTimer::singleShot(0, this, [this, kind, file] {
        // For other kinds the file opens in its default application only if it still exists.
        if (kind != 1) {
            if (QFileInfo::exists(file))
                QDesktopServices::openUrl(QUrl::fromLocalFile(file));
            return;
        }
        QString error;
        // An unset codec loader counts as success; a failed load shows its error text instead of
        // adding the file.
        if (m_links.loadCodecLibraries && !m_links.loadCodecLibraries(error)) {
            // A notice of its own that blocks nothing (the drop window stays usable); it goes with the
            // drop window at the latest.
            auto *box =
                new QMessageBox(QMessageBox::Critical,
                                GetLangText(kTranslation, QStringLiteral("Error"), QStringLiteral("Error")),
                                error, QMessageBox::Ok, this);
            box->setObjectName(QStringLiteral("convertErrorBox"));
            box->setTextFormat(Qt::PlainText);
            // Freed when closed; being a child of this window, it goes with the window at the
            // latest.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::NonModal);
            box->show();
            return;
        }
        // The file is added for converting only if it still exists and the link is set.
        if (QFileInfo::exists(file) && m_links.addConvertFile)
            m_links.addConvertFile(file);
    });
}

void TFrmDrag::phlpr1RightClick(TPopForm *sender)
{
    const QString folder = QFileInfo(sender->FileName).absolutePath();
    // An empty file name is refused outright, whatever folder its path would resolve to.
    if (sender->FileName.isEmpty() || !QDir(folder).exists())
        return;
    // Deferred like the left click, so the popup finishes closing first.
    QTimer::singleShot(0, this, [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
}
