#pragma once

#include "tfrm_main.h"

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

class TestWebServer;
class TJob;

// A program folder of its own for each test (VIREO_HOME), with a config.ini whose save folder exists
// and whose version check is off, and a first-run marker store of its own.
class ProgramFolderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString home() const { return m_home.path() + QLatin1Char('/'); }
    void writeFile(const QString &relativePath, const QString &text) const;
    QString readFile(const QString &relativePath) const;
    // Writes language/<name>.ini and selects it in config.ini.
    void useLanguage(const QString &name, const QString &text) const;
    void setConfig(const QString &section, const QString &key, const QString &value) const;

    std::unique_ptr<TFrm_main> makeWindow(const QStringList &arguments = {QStringLiteral("vireo")}) const;
    // Shows the window and lets its first showing run.
    static void showAndSettle(TFrm_main &window);
    // The exit command, answered Yes when asked; returns whether the exit path ran.
    static bool exitWindow(TFrm_main &window);

private:
    QTemporaryDir m_home;
    QTemporaryDir m_settings;
};

// Answers modal message boxes as they come, with the given buttons in order, and records their texts
// and captions.
class ModalAnswerer : public QObject
{
    Q_OBJECT

public:
    explicit ModalAnswerer(QList<QMessageBox::StandardButton> answers);

    QStringList texts;
    QStringList captions;
    QStringList buttonTexts; // the text of each button pressed

private:
    void poll();

    QList<QMessageBox::StandardButton> m_answers;
    QTimer m_timer;
};

// Records the addresses the program asks the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    UrlRecorder();
    ~UrlRecorder() override;

    QList<QUrl> urls;

public slots:
    void openUrl(const QUrl &url) { urls << url; }
};

// The test web server the window tests share (started at its first use, for the whole run).
TestWebServer &windowTestServer();

// Adds a task through AppendDownJob that downloads and stays downloading: fetched whole, from a server
// that sends the headers and then nothing for two minutes, so nothing but the test writes its cells.
// Saved into the window's save folder.
TJob *addStalledTask(TFrm_main &window, const QString &fileName,
                     const QString &title = QStringLiteral("UnKnow"));
