#pragma once

#include "programfolders.h"

#include <QString>
#include <QStringList>

#include <memory>

// Proxy settings block. Carried for completeness of the settings record; nothing fills, stores or
// reads it.
struct TProxyInfo
{
    qint32 Kind = 0;
    QString Host;
    QString User;
    QString Password;
    qint32 Port = 0;
};

// The settings record held by the main window as Config. Dialogs receive copies; every copy shares
// the one language list (LangList).
struct TConfigInfo
{
    QString SaveFolder; // ends with the path separator unless empty
    qint32 MaxPage = 5;
    qint32 MaxJob = 5;
    qint32 TimeOut = 10; // minutes
    qint32 ConvertMaxJob = 1;
    QString Language = QStringLiteral("English");
    QString Style = QStringLiteral("Default");
    QString AppPath;    // program folder (ProgramFolder), with trailing separator
    QString ConfigFile; // SettingsPath + "config.ini"
    QString LangFile;   // LanguageFile(Language)
    TProxyInfo Proxy;
    qint32 DefaultSite = 0;
    std::shared_ptr<QStringList> LangList = std::make_shared<QStringList>();
    QString JobListFile; // SettingsPath + "joblist.cfg"
    bool CheckNew = true;
    bool GetNews = true;
    qint32 MsgID = 0;
    // Seconds one page fetch (a result page, a video page) may take in all, however steadily its bytes
    // come: General "Page Time Out", not written by the program. LoadConfig hands it to the page
    // fetchers (SetPageFetchDeadline); 0 or less, or no number, means the default.
    qint32 PageTimeOut = 120;
    // Folder of the files the program writes (SettingsFolder), with trailing separator: config.ini,
    // task.cfg, joblist.cfg, KeyWordsList.txt. AppPath in a build tree; the per-user folder when the
    // program is installed.
    QString SettingsPath;
};

// The file of the language `language` (its name without ".ini"): "language/<language>.ini" in the
// per-user folder when that file exists there, else in the program folder (see ProgramFolders).
QString LanguageFile(const QString &language);

// Names of the languages of the program folder's "language/", then those only the per-user folder's
// has (ListLanguages of each).
void ListAllLanguages(QStringList &langList);

// Fills `config` from config.ini and the derived paths, makes its language file the one the text
// lookups read and refills its language list. Creates the settings folder when it is the per-user
// folder and does not exist yet. A missing file or key gives the defaults; a value that
// is not a number gives its default; nothing is range-checked.
void LoadConfig(TConfigInfo &config);

// Reads General "Page Time Out" from the program's config.ini (SettingsFolder()) and hands it to the page
// fetchers (SetPageFetchDeadline): for front ends that fetch pages without loading the whole settings.
// Returns the seconds in force.
int ApplyPageTimeOut();

// Writes the General, Download and Convert keys, in a fixed order, to config.ini in one save (one
// sync, one rename). Other sections and keys, and keys that keep their value, keep their bytes. When
// the file cannot be written, nothing changes on disk and it returns false with `error` set to
// "Unable to write to <path>" for the caller to show.
bool SaveConfig(const TConfigInfo &config, QString *error = nullptr);
