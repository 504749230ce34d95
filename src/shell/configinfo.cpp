/*
 * Loads and saves the program settings record from config.ini and finds the language files in the
 * program and per-user folders. LoadConfig reads every key into TConfigInfo, derives the file
 * paths, makes the chosen language file the one the text lookups read, and hands the page time-out
 * to the fetchers. SaveConfig loads the existing file, overwrites only its own keys and saves it
 * in one go. ApplyPageTimeOut repeats LoadConfig's time-out step alone, through the same
 * pageTimeOutOf rule.
 */
#include "configinfo.h"

#include "helpers.h"
#include "inifile.h"
#include "lang.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString General = QStringLiteral("General");
const QString Download = QStringLiteral("Download");
const QString Convert = QStringLiteral("Convert");
const QString PageTimeOutKey = QStringLiteral("Page Time Out");
constexpr int kDefaultPageTimeOut = 120;

// Values above zero are capped at MaxPageFetchSeconds; 0 or a negative number gives 120, so both
// callers hand SetPageFetchDeadline a value already in its range.
int pageTimeOutOf(const IniDocument &ini)
{
    const int seconds = ini.readInteger(General, PageTimeOutKey, kDefaultPageTimeOut);
    return seconds > 0 ? qMin(seconds, MaxPageFetchSeconds) : kDefaultPageTimeOut;
}

// The per-user copy is used only when that folder differs from the program folder and holds the
// file; "English" gives "language/English.ini" in one of the two.
QString languageFileIn(const TProgramFolders &folders, const QString &language)
{
    const QString name = QStringLiteral("language/") + language + QStringLiteral(".ini");
    if (folders.user != folders.program && QFileInfo::exists(folders.user + name))
        return folders.user + name;
    return folders.program + name;
}

// Program-folder names come first; per-user names are appended only when not already listed, so a
// language present in both appears once.
void listLanguagesIn(const TProgramFolders &folders, QStringList &langList)
{
    ListLanguages(folders.program, langList);
    if (folders.user == folders.program)
        return;
    QStringList more;
    ListLanguages(folders.user, more);
    for (const QString &name : std::as_const(more))
        if (!langList.contains(name))
            langList.append(name);
}
} // namespace

QString LanguageFile(const QString &language)
{
    return languageFileIn(ProgramFolders(), language);
}

void ListAllLanguages(QStringList &langList)
{
    listLanguagesIn(ProgramFolders(), langList);
}

void LoadConfig(TConfigInfo &config)
{
    const TProgramFolders folders = ProgramFolders();
    config.AppPath = folders.program;
    config.SettingsPath = folders.settings;
    // In a build tree both folders are the same and nothing is created.
    if (folders.settings != folders.program)
        QDir().mkpath(folders.settings);
    config.JobListFile = config.SettingsPath + QStringLiteral("joblist.cfg");
    config.ConfigFile = config.SettingsPath + QStringLiteral("config.ini");

    const IniDocument ini = IniDocument::load(config.ConfigFile);
    config.SaveFolder = ini.readString(General, QStringLiteral("Save Folder"), QString());
    // IncludeBackslash gives the folder a trailing '/', so callers can append file names directly;
    // an empty value stays empty.
    if (!config.SaveFolder.isEmpty())
        config.SaveFolder = IncludeBackslash(config.SaveFolder);
    config.MaxPage = ini.readInteger(General, QStringLiteral("MaxPage"), 5);
    config.Language = ini.readString(General, QStringLiteral("Language"), QStringLiteral("English"));
    // The default style name is looked up before the new language file is in force.
    config.Style = ini.readString(
        General, QStringLiteral("Style"),
        GetLangText(QStringLiteral("Message"), QStringLiteral("Default"), QStringLiteral("Default")));
    config.DefaultSite = ini.readInteger(General, QStringLiteral("Default Site"), 0);
    // Resolved from the language just read, so LangFile always matches Language.
    config.LangFile = languageFileIn(folders, config.Language);
    config.CheckNew = ini.readBool(General, QStringLiteral("CheckNew"), true);
    config.GetNews = ini.readBool(General, QStringLiteral("GetNews"), true);
    config.MsgID = ini.readInteger(General, QStringLiteral("MsgID"), 0);
    config.MaxJob = ini.readInteger(Download, QStringLiteral("MaxJob"), 5);
    config.TimeOut = ini.readInteger(Download, QStringLiteral("Time Out"), 10);
    config.ConvertMaxJob = ini.readInteger(Convert, QStringLiteral("MaxJob"), 1);
    config.PageTimeOut = pageTimeOutOf(ini);
    // The fetchers get the value at once; fetches already running keep the limits they started
    // with.
    SetPageFetchDeadline(config.PageTimeOut);

    // Comes after the Style lookup above, so that lookup still reads the language file in force
    // before.
    SetLangFileName(config.LangFile);
    // An existing list is refilled in place, so every copy of the record sharing it sees the new
    // names.
    if (!config.LangList)
        config.LangList = std::make_shared<QStringList>();
    listLanguagesIn(folders, *config.LangList);
}

int ApplyPageTimeOut()
{
    // Reads the file from SettingsFolder() directly, without a TConfigInfo.
    const int seconds = pageTimeOutOf(IniDocument::load(SettingsFolder() + QStringLiteral("config.ini")));
    SetPageFetchDeadline(seconds);
    return seconds;
}

bool SaveConfig(const TConfigInfo &config, QString *error)
{
    struct Item
    {
        // A reference is enough here: the section names are namespace-level strings that outlive
        // the array.
        const QString &section;
        QString key;
        QString value;
    };
    const auto num = [](qint64 v) { return QString::number(v); };
    const auto flag = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    // PageTimeOut, Proxy and the derived paths are not written; this list is everything SaveConfig
    // touches.
    const Item items[] = {
        {General, QStringLiteral("Save Folder"), config.SaveFolder},
        {General, QStringLiteral("MaxPage"), num(config.MaxPage)},
        {General, QStringLiteral("Language"), config.Language},
        {General, QStringLiteral("Style"), config.Style},
        {General, QStringLiteral("Default Site"), num(config.DefaultSite)},
        {General, QStringLiteral("CheckNew"), flag(config.CheckNew)},
        {General, QStringLiteral("GetNews"), flag(config.GetNews)},
        {General, QStringLiteral("MsgID"), num(config.MsgID)},
        {Download, QStringLiteral("MaxJob"), num(config.MaxJob)},
        {Download, QStringLiteral("Time Out"), num(config.TimeOut)},
        {Convert, QStringLiteral("MaxJob"), num(config.ConvertMaxJob)},
    };
    // One document, one sync: a stop halfway leaves the old file or the new one whole.
    IniDocument ini = IniDocument::load(config.ConfigFile);
    // Writing into the loaded document keeps every section and key not listed above as the file
    // had it.
    for (const Item &item : items)
        ini.writeString(item.section, item.key, item.value);
    if (!ini.save(config.ConfigFile)) {
        if (error)
            *error = QStringLiteral("Unable to write to %1").arg(config.ConfigFile);
        return false;
    }
    return true;
}
