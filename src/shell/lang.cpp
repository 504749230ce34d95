/*
 * Serves text lookups from one process-wide cache of the current language file. SetLangFileName
 * stores the path in a mutex-guarded LangCache. Each lookup goes through withLangFile, which stats
 * the file, parses it again through LoadLanguageFile when its size or times changed, and runs the
 * caller's lambda under the lock, on the document or on null when no regular file exists.
 * ApplyLanguage points the lookups at a new file, then swaps the application's Qt translator to
 * the locale that file names. Character set names map to numbers and numbers to iconv code pages,
 * which LoadLanguageFile uses for files that are not valid UTF-8.
 */
#include "lang.h"

#include "inifile.h"

#include "configinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTranslator>

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

namespace {

constexpr int kStockCharSet = 1; // DEFAULT_CHARSET

// The mutex guards every field; `cached` false forces the next lookup to parse the file, whatever
// the stored size and times say.
struct LangCache
{
    QMutex mutex;
    QString fileName;
    // The parsed file and what it was parsed from; re-read when size or modification time change.
    bool cached = false;
    bool exists = false;
    qint64 size = -1;
    qint64 mtimeNs = -1;
    qint64 ctimeNs = -1;
    // Wall-clock time in nanoseconds, read just before the last parse; compared with the change
    // time for the racy check.
    qint64 loadedAtNs = -1;
    IniDocument doc;
};

LangCache &cache()
{
    // A function-local static, built once on first use; C++ makes that first construction
    // thread-safe, so lookups from any thread share one cache.
    static LangCache c;
    return c;
}

// Runs `fn` on the current file's parsed contents (or nullptr when there is no file), under the lock.
template <typename Fn> auto withLangFile(Fn fn)
{
    LangCache &c = cache();
    QMutexLocker lock(&c.mutex);
    struct stat st;
    // Only a regular file counts: an empty name, a failed stat or a directory all read as no file.
    const bool exists = !c.fileName.isEmpty() &&
                        ::stat(QFile::encodeName(c.fileName).constData(), &st) == 0 && S_ISREG(st.st_mode);
    if (!exists) {
        // Dropping the cache here means a file that disappears and comes back with the same size
        // and times is still parsed afresh.
        c.cached = false;
        return fn(static_cast<const IniDocument *>(nullptr));
    }
    // Nanoseconds since the epoch: 10 s and 5 ns give 10000000005.
    const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const qint64 ctime = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // A file changed within the clock's granularity of the last read could look unchanged, so a file
    // that was that fresh when read is read again ("racy" timestamps).
    constexpr qint64 kRacyNs = 2'000'000'000;
    // Example: a file changed at 100.0 s and parsed at 101.0 s gives 1e9 ns, under 2e9, so each
    // lookup parses it again until a parse at 102.5 s or later (2.5e9); from then on it stays
    // cached while size and times hold.
    if (!c.cached || c.size != st.st_size || c.mtimeNs != mtime || c.ctimeNs != ctime ||
        c.loadedAtNs - ctime < kRacyNs) {
        // The clock is read before the parse, so the parse's own duration never widens the gap to
        // the change time.
        timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        c.loadedAtNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
        // An unreadable file parses to an empty document and is still cached, so every key gives
        // its default until the file changes.
        c.doc = LoadLanguageFile(c.fileName);
        c.size = st.st_size;
        c.mtimeNs = mtime;
        c.ctimeNs = ctime;
        c.cached = true;
    }
    // `fn` runs with the non-recursive lock held, so it must not call another lookup of this file,
    // or the thread would wait on itself.
    return fn(static_cast<const IniDocument *>(&c.doc));
}

} // namespace

void SetLangFileName(const QString &path)
{
    LangCache &c = cache();
    QMutexLocker lock(&c.mutex);
    // The same path keeps the cache; the stat check at the next lookup still catches changes on
    // disk.
    if (c.fileName != path)
        c.cached = false;
    c.fileName = path;
}

QString LangFileName()
{
    LangCache &c = cache();
    QMutexLocker lock(&c.mutex);
    return c.fileName;
}

namespace {

struct QtTranslation
{
    QPointer<QTranslator> translator; // a child of the application object
    QString locale;
};

QtTranslation &qtTranslation()
{
    static QtTranslation t;
    return t;
}

} // namespace

bool ApplyLanguage(const QString &langFile)
{
    // The file is set first, so the locale read next comes from the new file.
    SetLangFileName(langFile);
    const QString locale =
        GetLangText(QStringLiteral("Translation"), QStringLiteral("QtLocale"), QString()).trimmed();
    QtTranslation &current = qtTranslation();
    // An unchanged locale with a live translator is left alone, so no LanguageChange event is
    // posted.
    if (current.translator && current.locale == locale)
        return true;
    // The QPointer reads null once the application object has destroyed the translator, so nothing
    // is removed or deleted twice.
    if (current.translator) {
        QCoreApplication::removeTranslator(current.translator);
        delete current.translator;
    }
    // Cleared before any attempt, so a failure below leaves AppliedQtLocale reporting Qt's
    // English.
    current.locale.clear();
    if (locale.isEmpty())
        return true;
    // The name becomes part of a file name: a locale name only ("de", "zh_CN", "pt-BR").
    static const QRegularExpression localeName(QStringLiteral("^[A-Za-z]{2,3}([_-][A-Za-z0-9]{2,8}){0,2}$"));
    // "de", "zh_CN" and "pt-BR" match, while "../de" or "de/x" do not, so the name cannot reach
    // outside the translations folders.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !localeName.match(locale).hasMatch())
        return false;
    auto *translator = new QTranslator(app);
    // "pt-BR" becomes "qtbase_pt_BR", the form Qt's translation files are named in.
    const QString file =
        QStringLiteral("qtbase_") + QString(locale).replace(QLatin1Char('-'), QLatin1Char('_'));
    // Qt's own translations folder is tried first, then "translations" in the program folder.
    if (!translator->load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        !translator->load(file, ProgramFolder() + QStringLiteral("translations"))) {
        // Deleting the child also takes it off the application's children, so a failed load leaves
        // nothing installed.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    current.translator = translator;
    current.locale = locale;
    return true;
}

QString AppliedQtLocale()
{
    return qtTranslation().locale;
}

QString GetLangText(const QString &section, const QString &key, const QString &def)
{
    // Empty names return before taking the lock or touching the disk.
    if (section.isEmpty() || key.isEmpty())
        return def;
    return withLangFile(
        [&](const IniDocument *doc) { return doc ? doc->readString(section, key, def) : def; });
}

QString GetLangTextPadded(const QString &section, const QString &key, const QString &def)
{
    return withLangFile([&](const IniDocument *doc) {
        if (!doc)
            return def;
        // Unlike GetLangText, empty names still depend on the file: with a file present the
        // default comes back padded, "OK" as " OK ".
        const QString text = section.isEmpty() || key.isEmpty() ? def : doc->readString(section, key, def);
        return QLatin1Char(' ') + text + QLatin1Char(' ');
    });
}

QString GetDefaultFont()
{
    return withLangFile([](const IniDocument *doc) {
        const QString def = QStringLiteral("Arial");
        return doc ? doc->readString(QStringLiteral("Translation"), QStringLiteral("DefaultFont"), def) : def;
    });
}

int GetDefaultFontSize()
{
    return withLangFile([](const IniDocument *doc) {
        return doc ? doc->readInteger(QStringLiteral("Translation"), QStringLiteral("DefaultFontSize"), 8)
                   : 8;
    });
}

int CharSetFromName(const QString &name)
{
    static const struct
    {
        const char *name;
        int value;
    } table[] = {
        {"ANSI_CHARSET", 0},     {"DEFAULT_CHARSET", 1},      {"SYMBOL_CHARSET", 2},
        {"MAC_CHARSET", 77},     {"SHIFTJIS_CHARSET", 128},   {"HANGEUL_CHARSET", 129},
        {"JOHAB_CHARSET", 130},  {"GB2312_CHARSET", 134},     {"CHINESEBIG5_CHARSET", 136},
        {"GREEK_CHARSET", 161},  {"TURKISH_CHARSET", 162},    {"HEBREW_CHARSET", 177},
        {"ARABIC_CHARSET", 178}, {"BALTIC_CHARSET", 186},     {"RUSSIAN_CHARSET", 204},
        {"THAI_CHARSET", 222},   {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255},
    };
    // Case-insensitive over the 18 names: "gb2312_charset" gives 134; "" or an unknown name falls
    // through to 0, ANSI.
    for (const auto &entry : table)
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.value;
    return 0;
}

int GetDefaultCharSet()
{
    return withLangFile([](const IniDocument *doc) {
        // No file gives 1 but a file without the key gives 0 (the "ANSI_CHARSET" default), so a
        // file's presence alone changes the result.
        if (!doc)
            return kStockCharSet;
        return CharSetFromName(doc->readString(
            QStringLiteral("Translation"), QStringLiteral("DefaultCharSet"), QStringLiteral("ANSI_CHARSET")));
    });
}

const char *CodePageOfCharSet(int charSet)
{
    switch (charSet) {
    case 77:
        return "MACINTOSH";
    case 128:
        return "CP932";
    case 129:
        return "CP949";
    case 130:
        return "JOHAB";
    case 134:
        return "GB18030";
    case 136:
        return "CP950";
    case 161:
        return "CP1253";
    case 162:
        return "CP1254";
    case 177:
        return "CP1255";
    case 178:
        return "CP1256";
    case 186:
        return "CP1257";
    case 204:
        return "CP1251";
    case 222:
        return "CP874";
    case 238:
        return "CP1250";
    case 255:
        return "CP437";
    // 0 (ANSI), 1 (DEFAULT) and every unlisted number end here as CP1252.
    default:
        return "CP1252";
    }
}

IniDocument LoadLanguageFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return IniDocument();
    const QByteArray data = file.readAll();
    // The decoding serves only as a validity test: valid UTF-8 is parsed from the raw bytes as
    // they are.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString asUtf8 = utf8(data);
    if (!utf8.hasError())
        return IniDocument::fromBytes(data);
    // The charset's name is plain ASCII, readable whatever the file's code page.
    const IniDocument probe = IniDocument::fromBytes(data);
    const QString name = probe.readString(QStringLiteral("Translation"), QStringLiteral("DefaultCharSet"),
                                          QStringLiteral("ANSI_CHARSET"));
    // Example: DefaultCharSet=RUSSIAN_CHARSET gives 204 and so "CP1251", with which the same bytes
    // are parsed again.
    return IniDocument::fromBytes(data, CodePageOfCharSet(CharSetFromName(name)));
}

void ListLanguages(const QString &appPath, QStringList &langList)
{
    // The list is emptied first, so a missing or unreadable folder leaves it empty.
    langList.clear();
    const QString folder = appPath + QStringLiteral("language/");
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Only the last dot counts and the match is exact: "ru.ini" gives "ru", while "ru.INI" and
        // "ru.ini.bak" are skipped; entries are not checked to be regular files.
        if (dot >= 0 && QStringView(name).mid(dot) == QLatin1String(".ini"))
            langList.append(name.left(name.size() - 4));
    }
    ::closedir(dir);
}
