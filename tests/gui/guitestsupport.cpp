/*
 * Gives each window test a program home of its own, plus helpers to drive the program. SetUp
 * points VIREO_HOME and the native user settings at two temporary folders. It also writes a config
 * there with a save folder and CheckNew set to 0, and marks the tray as unavailable. TearDown
 * clears the variable, allows page fetches again, and resets the language and the tray flag. The
 * file helpers work under home(), and setConfig writes to config.ini there. ModalAnswerer clicks
 * message box buttons from a list, and UrlRecorder routes opened addresses to its own slot.
 */
#include "guitestsupport.h"

#include "helpers.h"
#include "inifile.h"
#include "lang.h"
#include "tdownitem.h"
#include "testwebserver.h"
#include "trayicon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

void ProgramFolderTest::SetUp()
{
    ASSERT_TRUE(m_home.isValid());
    ASSERT_TRUE(m_settings.isValid());
    qputenv("VIREO_HOME", QFile::encodeName(m_home.path()));
    QDir(m_home.path()).mkpath(QStringLiteral("save"));
    setConfig(QStringLiteral("General"), QStringLiteral("Save Folder"), home() + QStringLiteral("save"));
    setConfig(QStringLiteral("General"), QStringLiteral("CheckNew"), QStringLiteral("0"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    // No tray by default; a test that wants one turns it on itself.
    TrayIcon::setAvailableForTesting(false);
}

void ProgramFolderTest::TearDown()
{
    qunsetenv("VIREO_HOME");
    // RunProgram cancels every page fetch at its exit; the next test's program starts afresh.
    SetPageFetchesCancelled(false);
    // Called with an empty name so that the next test does not start in this one's language.
    ApplyLanguage(QString());
    TrayIcon::setAvailableForTesting(false);
}

void ProgramFolderTest::writeFile(const QString &relativePath, const QString &text) const
{
    // Folders along the path are made first, and an existing file is truncated. If the open fails,
    // ASSERT_TRUE ends the call without writing.
    const QString path = home() + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

QString ProgramFolderTest::readFile(const QString &relativePath) const
{
    QFile file(home() + relativePath);
    // A missing or unreadable file gives an empty string, the same as an empty file does.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void ProgramFolderTest::useLanguage(const QString &name, const QString &text) const
{
    // The language file is named after the language, and the config's General Language names it.
    writeFile(QStringLiteral("language/") + name + QStringLiteral(".ini"), text);
    setConfig(QStringLiteral("General"), QStringLiteral("Language"), name);
}

void ProgramFolderTest::setConfig(const QString &section, const QString &key, const QString &value) const
{
    IniFile::writeString(home() + QStringLiteral("config.ini"), section, key, value);
}

std::unique_ptr<TFrm_main> ProgramFolderTest::makeWindow(const QStringList &arguments) const
{
    return std::make_unique<TFrm_main>(arguments);
}

void ProgramFolderTest::showAndSettle(TFrm_main &window)
{
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Two passes, so that events posted during the first pass are handled as well.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

bool ProgramFolderTest::exitWindow(TFrm_main &window)
{
    bool done = false;
    QObject::connect(&window, &TFrm_main::exitCompleted, [&done] { done = true; });
    // Answers Yes to up to two message boxes the exit may raise.
    ModalAnswerer yes({QMessageBox::Yes, QMessageBox::Yes});
    window.ui().act_exit->trigger();
    // Without running downloads the exit is immediate; with them it follows the answer.
    return done || QTest::qWaitFor([&done] { return done; }, 5000);
}

ModalAnswerer::ModalAnswerer(QList<QMessageBox::StandardButton> answers) : m_answers(std::move(answers))
{
    // Polls every 10 ms for a modal message box.
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

void ModalAnswerer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // Does nothing when no message box is open or no answers are left; each box seen uses up the
    // next answer.
    if (!box || m_answers.isEmpty())
        return;
    texts << box->text();
    captions << box->windowTitle();
    QAbstractButton *button = box->button(m_answers.takeFirst());
    // An answer the box lacks is recorded as an empty button text, and the box is rejected.
    buttonTexts << (button ? button->text() : QString());
    if (button)
        button->click();
    else
        box->reject();
}

UrlRecorder::UrlRecorder()
{
    // File, http and https addresses opened through QDesktopServices go to this object's openUrl
    // slot until it is destroyed.
    for (const char *scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
}

UrlRecorder::~UrlRecorder()
{
    for (const char *scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

TestWebServer &windowTestServer()
{
    // One server for the whole test process, made on first use.
    static TestWebServer server;
    return server;
}

TJob *addStalledTask(TFrm_main &window, const QString &fileName, const QString &title)
{
    TDownItemInfo item;
    // The file name goes into the path on the test server, with stall=120 in the query.
    item.URL =
        windowTestServer().url(QStringLiteral("/gen/100000/") + fileName + QStringLiteral("?stall=120"));
    item.SaveDir = IncludeBackslash(window.config().SaveFolder);
    item.FileName = fileName;
    item.FileExt = QStringLiteral(".flv");
    return window.AppendDownJob(title, item, 3);
}
