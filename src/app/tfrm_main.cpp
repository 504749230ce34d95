#include "tfrm_main.h"

#include "addressflows.h"
#include "balloonhint.h"
#include "convertlistcontroller.h"
#include "convertlistview.h"
#include "demositenotice.h"
#include "downloadlist.h"
#include "downloadlistview.h"
#include "exitquestion.h"
#include "inifile.h"
#include "lang.h"
#include "makersite.h"
#include "managelistcontroller.h"
#include "managelistview.h"
#include "onlinechecks.h"
#include "pictures.h"
#include "resultlistview.h"
#include "searchlist.h"
#include "selectfolder.h"
#include "tcheckupdate.h"
#include "tfrm_newdown.h"
#include "tfrm_opt.h"
#include "tfrmabout.h"
#include "tfrmdrag.h"
#include "tgetnews.h"
#include "tplaythread.h"
#include "translateform.h"
#include "trayicon.h"
#include "windowmessage.h"
#include "windowmodalbox.h"
#include "windowmodalrule.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

namespace {

const QString kMessage = QStringLiteral("Message");
const QString kTranslation = QStringLiteral("Translation");
const QString kGUI = QStringLiteral("GUI");
const QString kProgramTitle = QStringLiteral("Vireo Video Download");
const QString kKeyWordsFile = QStringLiteral("KeyWordsList.txt");

// Key prefixes of the column widths, in the order they are stored (note the capital R).
const char *const kColumnKeyPrefixes[] = {"lv_Result.Columns[", "lv_download.Columns[", "lv_manage.Columns[",
                                          "lvFiles.Columns["};

// The config.ini key of column `column` of list `list` (in the order of kColumnKeyPrefixes).
QString columnKey(int list, int column)
{
    return QString::fromLatin1(kColumnKeyPrefixes[list]) + QString::number(column) + QLatin1Char(']');
}

QHeaderView *headerOf(QWidget *list)
{
    return static_cast<QTreeView *>(list)->header();
}

} // namespace

QString CaptionWithVersion(const QString &caption, const TFileVersionInfo &version)
{
    const quint32 major = version.dwFileVersionMS >> 16;
    const quint32 minor = version.dwFileVersionMS & 0xffff;
    const quint32 release = version.dwFileVersionLS >> 16;
    return caption + QLatin1Char(' ') + QString::number(major) + QLatin1Char('.') + QString::number(minor) +
           QString::number(release);
}

QString FormatMessage(const QString &format, qint64 n)
{
    QString out;
    out.reserve(format.size() + 20);
    bool used = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar next = format[i + 1];
            if (next == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if (next == QLatin1Char('d') && !used) {
                out += QString::number(n);
                used = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

TFrm_main::TFrm_main(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), m_arguments(arguments)
{
    // Every dialog and message box of the program is modal to its owner only (the drop window stays
    // usable while one is open).
    InstallWindowModalRule();
    m_ui.setupUi(this);
    m_exitQuestion = new ExitQuestion(this);
    m_manageList = std::make_unique<ManageListController>(this, m_ui, Config);
    m_convertList = std::make_unique<ConvertListController>(
        this, m_ui, Config, *m_manageList,
        ConvertListController::Hooks{
            [this] { PlayCompleteSound(); },
            [this](int kind, const QString &file, const QString &text) { ShowNotice(kind, file, text); }});
    m_search = std::make_unique<SearchList>(m_ui, Config, this);
    m_flows = std::make_unique<AddressFlows>(*this, PendingURL);
    connect(m_flows.get(), &AddressFlows::pageFlowEnded, this, &TFrm_main::pageFlowEnded);
    m_downloads = std::make_unique<DownloadList>(m_ui.lv_download, Config, this);
    m_downloads->setHooks(
        {[this] { PlayCompleteSound(); },
         [this](const QString &file, const QString &title, const QString &type, const QString &folder) {
             AddManagedFile(file, title, type, folder);
         },
         [this](int kind, const QString &file, const QString &text) { ShowNotice(kind, file, text); }});
    m_onlineChecks = new OnlineChecks(
        this, Config, [this](const QString &text) { m_ui.statPanel1->setText(text); },
        [this] { return m_ui.statPanel1->text(); });
    connect(this, &TFrm_main::exitCompleted, m_onlineChecks, &OnlineChecks::stop);
    wireActions();

    // Creation, in order. The keyword list and NewInfo exist as members (step 1).
    KeyWords.attach(m_ui.edt_key); // 2
    LoadKeyWords();                // 3
    ExitRequested = false;         // 4
    TFileVersionInfo version;      // 5
    if (ReadFileVersion(QCoreApplication::applicationFilePath(), version))
        setWindowTitle(CaptionWithVersion(windowTitle(), version));
    m_ui.pgc1->setCurrentWidget(m_ui.ts_Search); // 6
    // 7: TakenURLs start empty with the flows.
    LoadConfig(Config);             // 8
    ApplyLanguage(Config.LangFile); // Qt's own texts follow the language too
    TranslateForm();                // 9
    LoadManageList();               // 10
    if (Config.DefaultSite >= 0 && Config.DefaultSite < m_ui.cbb_site->count()) // 11
        m_ui.cbb_site->setCurrentIndex(Config.DefaultSite);
    updateActions();
    LoadGUI();                  // 12
    LoadTaskList();             // 13
    FirstRun = CheckFirstRun(); // 14
    DemoSiteNotice::install(m_ui.stat1);

    connect(qApp, &QGuiApplication::commitDataRequest, this, &TFrm_main::commitDataRequested);
    QCoreApplication::instance()->installEventFilter(this);
    connect(m_exitQuestion, &ExitQuestion::answered, this, &TFrm_main::exitQuestionAnswered);
}

TFrm_main::~TFrm_main()
{
    QCoreApplication::instance()->removeEventFilter(this);
    // The event loop may have ended without the exit path (the application was told to quit while a
    // dialog was open): the lists are saved all the same.
    RunExitPath();

    // Destruction, in order.
    SaveKeyWords(); // 1
    m_ui.tmrht->stop();
    delete m_ui.ah1; // 2: the balloon and the drop window (which saves its place) go first
    m_ui.ah1 = nullptr;
    m_drag.reset();
    QString error; // 3
    const bool saved = SaveConfig(Config, &error);
    if (!saved)
        ReportUnwritable(error); // never a box here: nothing may wait at exit
    DestroyJobs();               // 4: not a save; always, so no transfer outlives the window
    if (saved)                   // 5: skipped with the settings, as the same file cannot be written
        SaveGUI();
}

void TFrm_main::wireActions()
{
    connect(m_ui.act_new, &QAction::triggered, this, &TFrm_main::DownloadPageURL);
    connect(m_ui.act_exit, &QAction::triggered, this, [this] {
        ExitRequested = true;
        close();
    });
    connect(m_ui.actbug, &QAction::triggered, this, [this] { openMakerPage(MakerSite::Page::Support); });
    connect(m_ui.Help1, &QAction::triggered, this, &TFrm_main::openHelp);
    connect(m_ui.HelpOnline1, &QAction::triggered, this,
            [this] { openMakerPage(MakerSite::Page::Tutorial); });
    connect(m_ui.Checkfornewversion1, &QAction::triggered, this, [this] { StartUpdateCheck(true); });
    connect(m_ui.act_opt, &QAction::triggered, this, &TFrm_main::act_optExecute);
    connect(m_ui.Exit2, &QAction::triggered, this, [this] { ShowAbout(this); });
    connect(m_ui.ShowMainWindow1, &QAction::triggered, this, &TFrm_main::RestoreFromTray);
    connect(m_ui.trycn1, &TrayIcon::doubleClicked, this, &TFrm_main::RestoreFromTray);

    DownloadList *downloads = m_downloads.get();
    connect(m_ui.act_start, &QAction::triggered, downloads, &DownloadList::startCommand);
    connect(m_ui.act_pause, &QAction::triggered, downloads, &DownloadList::pauseCommand);
    connect(m_ui.act_stop, &QAction::triggered, downloads, &DownloadList::pauseCommand);
    connect(m_ui.act_del, &QAction::triggered, downloads, &DownloadList::removeCommand);
    connect(m_ui.act_delall, &QAction::triggered, downloads, &DownloadList::removeAllCommand);
    connect(downloads, &DownloadList::runningCountChanged, this, [this](int running) {
        if (running > 0) {
            if (m_ui.trycn1->isVisible())
                m_ui.trycn1->startAnimation();
            return;
        }
        m_ui.trycn1->stopAnimation();
        m_ui.trycn1->showFrame(0);
    });

    // The commands of the conversion queue come with its area; its actions exist and do nothing yet.

    connect(m_ui.lv_result, &ReportListView::rowActivated, m_ui.act_down,
            [this] { m_ui.act_down->trigger(); });
    connect(m_ui.lv_download, &ReportListView::rowActivated, m_ui.act_start,
            [this] { m_ui.act_start->trigger(); });
    connect(m_ui.lvFiles, &ConvertListView::managedRowsDropped, m_ui.act_convert,
            [this] { m_ui.act_convert->trigger(); });

    connect(this, &TFrm_main::settingsChanged, m_convertList.get(),
            &ConvertListController::StartWaitingConversions);

    connect(m_ui.spl1, &QSplitter::splitterMoved, this, &TFrm_main::spl1Moved);
    connect(m_ui.cbb_site, &QComboBox::currentIndexChanged, this, &TFrm_main::updateActions);

    connect(m_ui.tmr1, &QTimer::timeout, this, &TFrm_main::tmr1Timer);
    connect(m_ui.tmr2, &QTimer::timeout, this, &TFrm_main::tmr2Timer);
    connect(m_ui.tmrht, &QTimer::timeout, this, &TFrm_main::tmrhtTimer);
}

// ---- translation and placement ----

void TFrm_main::TranslateForm()
{
    TranslateScheme scheme;
    scheme.windowName = QStringLiteral("Frm_main");
    scheme.mode = TranslateMode::A;
    scheme.langFile = Config.LangFile;
    scheme.rules = {
        {ControlKind::Action},
        {ControlKind::MenuItem},
        {ControlKind::GroupBox},
        {ControlKind::TabSheet},
        {ControlKind::Label, TranslateRule::Caption | TranslateRule::HintFromCaption},
        {ControlKind::Button, TranslateRule::Caption | TranslateRule::Hint},
        {ControlKind::ToolButton, TranslateRule::Caption | TranslateRule::Hint},
        {ControlKind::CheckBox, TranslateRule::Caption | TranslateRule::Hint},
        {ControlKind::ListView},
    };
    ::TranslateForm(this, scheme);
}

void TFrm_main::LoadGUI()
{
    const IniDocument ini = IniDocument::load(Config.ConfigFile);
    if (ini.readBool(kGUI, QStringLiteral("Maximize"), false)) {
        setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        move(x(), ini.readInteger(kGUI, QStringLiteral("Top"), y()));
        move(ini.readInteger(kGUI, QStringLiteral("Left"), x()), y());
        resize(ini.readInteger(kGUI, QStringLiteral("Width"), width()), height());
        resize(width(), ini.readInteger(kGUI, QStringLiteral("Height"), height()));
    }
    const QList<QWidget *> lists = m_ui.lists();
    for (int l = 0; l < lists.size(); ++l) {
        QHeaderView *header = headerOf(lists[l]);
        for (int i = 0; i < header->count(); ++i) {
            const QString key = columnKey(l, i);
            header->resizeSection(i, ini.readInteger(kGUI, key, header->sectionSize(i)));
        }
    }
}

bool TFrm_main::SaveGUI()
{
    // All keys in one document, saved once.
    IniDocument ini = IniDocument::load(Config.ConfigFile);
    if (isMaximized()) {
        ini.writeInteger(kGUI, QStringLiteral("Maximize"), 1);
    } else {
        ini.writeInteger(kGUI, QStringLiteral("Maximize"), 0);
        ini.writeInteger(kGUI, QStringLiteral("Top"), y());
        ini.writeInteger(kGUI, QStringLiteral("Left"), x());
        ini.writeInteger(kGUI, QStringLiteral("Width"), width());
        ini.writeInteger(kGUI, QStringLiteral("Height"), height());
    }
    const QList<QWidget *> lists = m_ui.lists();
    for (int l = 0; l < lists.size(); ++l) {
        QHeaderView *header = headerOf(lists[l]);
        for (int i = 0; i < header->count(); ++i)
            ini.writeInteger(kGUI, columnKey(l, i), header->sectionSize(i));
    }
    return ini.save(Config.ConfigFile);
}

bool TFrm_main::CheckFirstRun()
{
    QSettings marker(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvane"),
                     QStringLiteral("Vireo Zovira Download"));
    if (marker.status() == QSettings::NoError && marker.contains(QStringLiteral("Path")))
        return false;
    if (marker.isWritable()) {
        marker.setValue(QStringLiteral("Path"), Config.AppPath);
        marker.sync();
    }
    return true;
}

void TFrm_main::spl1Moved()
{
    m_ui.cbb_site->resize(m_ui.grp1->width() - 38, m_ui.cbb_site->height());
    m_ui.edt_key->resize(m_ui.grp2->width() - 54, m_ui.edt_key->height());
    const int searchLeft = (m_ui.grp2->width() - m_ui.btn_Search->width() - m_ui.btnCancel->width() - 15) / 2;
    m_ui.btn_Search->move(searchLeft, m_ui.btn_Search->y());
    m_ui.btnCancel->move(searchLeft + m_ui.btn_Search->width() + 15, m_ui.btnCancel->y());
}

void TFrm_main::updateActions()
{
    const bool tudou = m_ui.cbb_site->currentIndex() == 2;
    m_ui.chkHigh->setEnabled(tudou);
    if (!tudou)
        m_ui.chkHigh->setChecked(false);
}

// ---- showing, activation, timers ----

void TFrm_main::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (m_firstShowingDone)
        return;
    m_firstShowingDone = true;
    // Runs once the window is on screen, so the folder prompt has its owner visible behind it.
    QMetaObject::invokeMethod(this, &TFrm_main::firstShowing, Qt::QueuedConnection);
}

void TFrm_main::firstShowing()
{
    CreateDropWindow(); // 1
    // 2. An empty setting is no folder at all (an empty path would name the working folder).
    if (Config.SaveFolder.isEmpty() || !QDir(Config.SaveFolder).exists()) {
        QString folder;
        const QString title = GetLangText(kMessage, QStringLiteral("SelectSaveFolder"),
                                          QStringLiteral("Select Folder for save videos"));
        if (SelectFolder(this, title, QStringLiteral("desktop"), folder) && QDir(folder).exists())
            Config.SaveFolder = folder;
        if (m_exitPathDone)
            return; // the program was ended while the folder was being chosen
    }
    // 3
    const QString address = m_arguments.value(1);
    if (!address.isEmpty()) {
        PendingURL = address;
        m_ui.tmr1->start();
    }
    // 4
    if (Config.CheckNew)
        StartUpdateCheck(false);
    // Said once, without waiting for an answer, rather than at exit where nobody may answer.
    if (!CanWriteSettings())
        ReportUnwritable(QString());
}

void TFrm_main::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::LanguageChange)
        TranslateForm();
}

bool TFrm_main::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate && !m_firstActivationDone) {
        m_firstActivationDone = true;
        if (FirstRun && !m_exitPathDone)
            m_ui.tmrht->start();
    }
    return QMainWindow::event(e);
}

void TFrm_main::tmr1Timer()
{
    m_ui.tmr1->stop();
    DownloadDirectURL();
}

void TFrm_main::tmr2Timer()
{
    if (m_ui.trycn1->isVisible())
        m_ui.trycn1->setHint(JobsSummary());
    else
        UpdateDownloadHint();
}

void TFrm_main::tmrhtTimer()
{
    m_ui.tmrht->stop();
    if (m_exitPathDone || !m_ui.ah1)
        return; // the program is ending (and the balloon may be gone with the window)
    m_ui.ah1->showBalloon(
        m_ui.edt_key, GetLangText(kTranslation, QStringLiteral("Information"), QStringLiteral("Information")),
        GetLangText(kMessage, QStringLiteral("KeyWord"), QStringLiteral("Enter your keywords here.")), 300);
}

// ---- tray ----

void TFrm_main::HideToTray()
{
    if (!TrayIcon::available()) {
        // Without a notification area a hidden window could not be brought back.
        showMinimized();
        return;
    }
    hide();
    m_ui.trycn1->show();
    if (CountRunningJobs() > 0)
        m_ui.trycn1->startAnimation();
    m_ui.trycn1->showBalloon(
        kProgramTitle + QLatin1Char(' ') +
        GetLangText(kMessage, QStringLiteral("StillRun"), QStringLiteral("Still running.")));
}

void TFrm_main::RestoreFromTray()
{
    m_ui.trycn1->hide();
    m_ui.trycn1->stopAnimation();
    m_ui.trycn1->showFrame(0);
    show();
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

QString TFrm_main::JobsSummary() const
{
    return m_downloads->JobsSummary();
}

void TFrm_main::UpdateDownloadHint()
{
    m_downloads->UpdateDownloadHint();
}

void TFrm_main::ShowNotice(int kind, const QString &file, const QString &text)
{
    // The drop window's popup shows the notice; before the first showing has made it, the tray balloon
    // says it when the window is in the tray.
    if (m_drag)
        m_drag->ShowNotice(kind, file, text);
    else if (m_ui.trycn1->isVisible())
        m_ui.trycn1->showBalloon(text);
}

// ---- close request, exit path, session end ----

void TFrm_main::closeEvent(QCloseEvent *e)
{
    if (m_exitPathDone) {
        e->accept();
        return;
    }
    // 1
    if (!ExitRequested) {
        e->ignore();
        HideToTray();
        return;
    }
    // 2: asked without a nested event loop; the answer Yes closes the window again.
    const int running = CountRunningJobs();
    if (running > 0 && !m_exitConfirmed) {
        e->ignore();
        m_exitQuestion->ask(running);
        return;
    }
    RunExitPath(); // 3 to 7
    e->accept();
    emit exitCompleted();
}

void TFrm_main::exitQuestionAnswered(bool yes)
{
    if (!yes)
        return; // ExitRequested stays set: the next close asks again
    m_exitConfirmed = true;
    close();
}

void TFrm_main::RunExitPath()
{
    if (m_exitPathDone)
        return;
    m_exitPathDone = true;
    m_ui.tmr1->stop(); // 3
    m_ui.tmr2->stop();
    m_ui.tmrht->stop();
    StopSearch();       // 4
    SaveTaskList();     // 5
    AbortConversions(); // 6
    SaveManageList();   // 7
    m_ui.trycn1->hide();
}

void TFrm_main::ExitWithoutAsking()
{
    ExitRequested = true;
    m_exitConfirmed = true;
    if (m_exitQuestion->isOpen())
        m_exitQuestion->answerYes(); // its answer closes the window
    else
        close();
}

void TFrm_main::CommitSessionData()
{
    // Everything the exit would save, without ending anything: a checkpoint of the session must
    // leave the program running, and the end of the session may come without another word.
    ExitRequested = true;
    FlushTaskList();
    SaveManageList();
    SaveKeyWords();
    QString error;
    if (!SaveConfig(Config, &error) || !SaveGUI())
        ReportUnwritable(error);
}

void TFrm_main::commitDataRequested(QSessionManager &manager)
{
    CommitSessionData();
    manager.release();
}

bool TFrm_main::eventFilter(QObject *watched, QEvent *e)
{
    // The end of the desktop session (and any other request to quit the program) takes the exit
    // path before the event loop ends.
    if (e->type() == QEvent::Quit && watched == QCoreApplication::instance() && !m_exitPathDone)
        ExitWithoutAsking();
    return QMainWindow::eventFilter(watched, e);
}

bool TFrm_main::CanWriteSettings() const
{
    // The save writes through a link at the file's name into the link's target (its folder holds the
    // new file until it replaces the old one), so the target and its folder are what must be writable;
    // a loop of links is replaced by the file itself.
    QFileInfo file(Config.ConfigFile);
    QFileInfo target = file;
    for (int depth = 0; depth < 128 && target.isSymLink(); ++depth)
        target.setFile(target.symLinkTarget());
    if (!target.isSymLink())
        file = target;
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        return false;
    return !file.exists() || (file.isFile() && file.isWritable());
}

void TFrm_main::ReportUnwritable(const QString &error)
{
    if (m_unwritableReported)
        return;
    m_unwritableReported = true;
    const QString text =
        error.isEmpty() ? QStringLiteral("Unable to write to %1").arg(Config.ConfigFile) : error;
    qWarning("%s", qPrintable(text));
    if (m_exitPathDone || !isVisible())
        return; // nobody to tell in a window, and nothing may wait for an answer now
    auto *box = new QMessageBox(QMessageBox::Critical,
                                GetLangText(kTranslation, QStringLiteral("Error"), QStringLiteral("Error")),
                                text, QMessageBox::Ok, this);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// ---- window messages ----

void TFrm_main::customEvent(QEvent *e)
{
    const auto *message = dynamic_cast<WindowMessageEvent *>(e);
    if (!message) {
        QMainWindow::customEvent(e);
        return;
    }
    switch (message->message()) {
    case WindowMessage::WM_DOWNJOBEND:
        m_downloads->DownJobEnd(int(message->wParam()), int(message->lParam()));
        break;
    case WindowMessage::WM_DRAGDOWNLOAD:
        if (m_flows->flowRunning())
            break; // one flow at a time; the drop window waits for pageFlowEnded
        if (message->wParam() == 1) {
            PendingURL.clear();
            DownloadDirectURL();
        } else {
            PendingURL = droppedText();
            DownloadPageURL();
        }
        break;
    case WindowMessage::WM_CONVERTJOBEND:
        m_convertList->ConvertJobEnd(int(message->wParam()), int(message->lParam()));
        break;
    case WindowMessage::WM_CHECKVERDONE:
        if (const auto *done = dynamic_cast<CheckVerDoneEvent *>(e))
            m_onlineChecks->CheckVerDone(*done);
        else
            m_onlineChecks->CheckVerDone(
                CheckVerDoneEvent(message->wParam(), message->lParam() != 1, {}, {}));
        break;
    case WindowMessage::WM_GETNEWSDONE:
        if (const auto *done = dynamic_cast<GetNewsDoneEvent *>(e))
            m_onlineChecks->GetNewsDone(*done);
        else
            m_onlineChecks->GetNewsDone(GetNewsDoneEvent(message->wParam(), message->lParam(), {}));
        break;
    default:
        // WM_DOWNJOBEND and WM_CONVERTJOBEND are handled by the areas that send them.
        break;
    }
}

// ---- help ----

void TFrm_main::openHelp()
{
    const QString help = Config.AppPath + QStringLiteral("help.html");
    if (QFile::exists(help))
        QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

void TFrm_main::openAddress(const QUrl &address)
{
    if (!address.isEmpty())
        QDesktopServices::openUrl(address);
}

void TFrm_main::openMakerPage(MakerSite::Page page)
{
    openAddress(MakerSite::fromSettings(Config.AppPath, Config.ConfigFile).page(page));
}

// ---- keyword history ----

void TFrm_main::LoadKeyWords()
{
    KeyWords.load(SettingsFolder() + kKeyWordsFile); // before LoadConfig, which sets Config.SettingsPath
}

void TFrm_main::SaveKeyWords()
{
    KeyWords.save(Config.SettingsPath + kKeyWordsFile); // a failure loses the history, unreported
}

// ---- seams ----

// Download list.

int TFrm_main::CountRunningJobs() const
{
    return m_downloads->CountRunningJobs();
}

TJob *TFrm_main::AppendDownJob(const QString &title, const TDownItemInfo &item, int siteKind)
{
    return m_downloads->AppendDownJob(title, item, siteKind);
}

void TFrm_main::PlayCompleteSound()
{
    TPlayThread::play(Config.AppPath + QStringLiteral("complete.wav"));
}

TFrm_newdown *TFrm_main::Frm_newdown()
{
    if (!m_newDown)
        m_newDown = new TFrm_newdown(this);
    return m_newDown;
}

void TFrm_main::FlushTaskList()
{
    m_downloads->waitForTaskFile(5000);
}

void TFrm_main::LoadTaskList()
{
    m_downloads->LoadTaskList();
}

void TFrm_main::SaveTaskList()
{
    m_downloads->SaveTaskList();
}

void TFrm_main::DestroyJobs()
{
    m_downloads->DestroyJobs();
    TPlayThread::stopAll(2000);
}

// Search and address flows.

void TFrm_main::DownloadPageURL()
{
    m_flows->DownloadPageURL();
}

void TFrm_main::DownloadDirectURL()
{
    m_flows->DownloadDirectURL();
}

void TFrm_main::StopSearch()
{
    m_search->StopSearch();
}

// Conversion lists.

void TFrm_main::AddManagedFile(const QString &file, const QString &title, const QString &type,
                               const QString &folder)
{
    m_manageList->AddManagedFile(file, title, type, folder);
}

void TFrm_main::AddConvertFile(const QString &path)
{
    m_convertList->AddConvertFile(path);
}

bool TFrm_main::LoadCodecLibraries(QString &errorText)
{
    return m_convertList->LoadCodecLibraries(errorText);
}

void TFrm_main::LoadManageList()
{
    m_manageList->LoadManageList();
}

void TFrm_main::SaveManageList()
{
    m_manageList->SaveManageList();
}

void TFrm_main::AbortConversions()
{
    m_convertList->AbortConversions();
}

// Options and update.

void TFrm_main::StartUpdateCheck(bool manual)
{
    m_onlineChecks->StartUpdateCheck(manual);
}

void TFrm_main::StartGetNews()
{
    m_onlineChecks->StartGetNews();
}

void TFrm_main::ShowAbout(QWidget *owner)
{
    const MakerSite site = MakerSite::fromSettings(Config.AppPath, Config.ConfigFile);
    auto *about = new TFrmAbout(owner ? owner : this, site.page(MakerSite::Page::Home), site.homeText());
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->open();
}

void TFrm_main::act_optExecute()
{
    if (m_optionsDialog) {
        m_optionsDialog->raise();
        m_optionsDialog->activateWindow();
        return;
    }
    QStringList sites;
    for (int i = 0; i < m_ui.cbb_site->count(); ++i)
        sites << m_ui.cbb_site->itemText(i);
    auto *dialog = new TFrm_opt(this, sites); // 1
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setConfig(Config); // 2
    dialog->LoadControls();    // 3
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        m_optionsDialog = nullptr;
        if (result == QDialog::Accepted) // 5 (the dialog stored its controls when accepted), 6
            optionsAccepted(dialog->config());
    }); // 7: the dialog frees itself when it closes
    m_optionsDialog = dialog;
    dialog->open(); // 4
}

void TFrm_main::optionsAccepted(const TConfigInfo &edited)
{
    const QString language = Config.Language;
    const QString style = Config.Style;
    Config = edited;
    const bool languageChanged = Config.Language != language;
    if (languageChanged || Config.Style != style) {
        QString error;
        if (SaveConfig(Config, &error)) {
            LoadConfig(Config);
        } else {
            // The edits stay in memory; the language still applies for this run.
            Config.LangFile = LanguageFile(Config.Language);
            OpenWindowModalBox(this, QMessageBox::Critical,
                               GetLangText(kTranslation, QStringLiteral("Error"), QStringLiteral("Error")),
                               error);
        }
        if (languageChanged)
            applyLanguage();
    }
    emit settingsChanged();
}

void TFrm_main::applyLanguage()
{
    ApplyLanguage(Config.LangFile); // the lookups and Qt's own texts
    // Every window of the program re-runs its own translation on this event.
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        windows << w;
    for (const QPointer<QWidget> &w : std::as_const(windows)) {
        if (!w)
            continue;
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(w, &change);
    }
}

// Drop window.

void TFrm_main::CreateDropWindow()
{
    if (m_drag)
        return;
    TFrmDragLinks links;
    links.mainWindow = this;
    // A flow of the main window's own, or its new-download dialog open for the result list.
    links.mainFlowRunning = [this] {
        return m_flows->flowRunning() || (m_newDown && m_newDown->isVisible());
    };
    links.restoreFromTray = [this] { RestoreFromTray(); };
    links.exitProgram = [this] {
        ExitRequested = true;
        close();
    };
    links.showAbout = [this](QWidget *owner) { ShowAbout(owner); };
    links.loadCodecLibraries = [this](QString &errorText) { return LoadCodecLibraries(errorText); };
    links.addConvertFile = [this](const QString &path) { AddConvertFile(path); };
    links.firstRun = FirstRun;
    links.configFile = Config.ConfigFile;
    m_drag = std::make_unique<TFrmDrag>(links);
    connect(this, &TFrm_main::pageFlowEnded, m_drag.get(), &TFrmDrag::pageFlowEnded);
    m_drag->show();
    m_drag->update();
}

QString TFrm_main::droppedText() const
{
    return m_drag ? m_drag->droppedText() : QString();
}
