/*
 * Reads one site profile from an INI file and checks every key before anything is returned.
 * ReadSiteProfileFile checks the file name and reads the bytes with readRegularFile. It requires
 * UTF-8 text, parses the bytes as an IniDocument, and fills a TSiteProfile through readSearch and
 * then readDownload. Both use a Reader for typed, range-checked access to keys. Every check throws
 * a Refused carrying the key and the reason. The single catch in ReadSiteProfileFile turns the
 * first throw into a TSiteProfileRefusal, so a partly filled profile is never handed out.
 */
#include "siteprofilefile.h"

#include "inifile.h"
#include "perlregex.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Section names, used both for lookups and in the "[Section] Key" text of refusals.
const QString kSite = QStringLiteral("Site");
const QString kSearch = QStringLiteral("Search");
const QString kDownload = QStringLiteral("Download");

// Thrown inside the reader to end it with the first thing wrong.
struct Refused
{
    // Empty when the refusal concerns the file as a whole rather than one key.
    QString key;
    QString reason;
};

// The file's bytes, read through one descriptor that is never a symbolic link and never waited on.
QByteArray readRegularFile(const QString &path)
{
    // O_NOFOLLOW makes open fail with ELOOP on a final symbolic link, and O_NONBLOCK keeps a pipe
    // from blocking the open while it waits for a writer. The type and size checks below use fstat
    // on this same descriptor, so the file that is checked is the file that is read.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            throw Refused{QString(),
                          QStringLiteral("is a symbolic link; site files are read only as regular files")};
        throw Refused{QString(),
                      QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))};
    }
    // Closes the descriptor on every way out, including each throw below.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        throw Refused{QString(),
                      QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))};
    if (S_ISDIR(st.st_mode))
        throw Refused{QString(), QStringLiteral("is a folder, not a file")};
    if (!S_ISREG(st.st_mode))
        throw Refused{QString(), QStringLiteral("is not a regular file")};
    // The size is checked before the buffer is allocated. For example, a 300000-byte file exceeds
    // 256 * 1024 = 262144 and is refused with "is larger than 256 KiB".
    if (st.st_size > kMaxSiteFileBytes)
        throw Refused{QString(), QStringLiteral("is larger than %1 KiB").arg(kMaxSiteFileBytes / 1024)};
    QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    // Short reads continue from `got`, a signal interruption (EINTR) retries the read, and a zero
    // return ends the loop early.
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Refused{
                QString(),
                QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))};
        if (n == 0)
            break;
        got += n;
    }
    // Drops the unread tail when the file shrank after fstat. Bytes added after fstat are never
    // read.
    data.truncate(got);
    return data;
}

// Typed access to one parsed IniDocument. Each accessor that finds a bad or missing value throws
// Refused naming the key. The reference must not outlive the document.
class Reader
{
public:
    explicit Reader(const IniDocument &ini) : m_ini(ini) {}

    static QString keyName(const QString &section, const QString &key)
    {
        // For example, ("Search", "Pattern") gives "[Search] Pattern".
        return QStringLiteral("[%1] %2").arg(section, key);
    }

    bool has(const QString &section, const QString &key) const { return m_ini.hasKey(section, key); }

    // A key that is present but empty returns "" and is not refused.
    QString required(const QString &section, const QString &key) const
    {
        if (!m_ini.hasKey(section, key))
            throw Refused{keyName(section, key), QStringLiteral("the key is missing")};
        return m_ini.readString(section, key);
    }

    QString optional(const QString &section, const QString &key, const QString &def = QString()) const
    {
        return m_ini.hasKey(section, key) ? m_ini.readString(section, key) : def;
    }

    // An optional key that is missing gives `def`. Otherwise the text must parse whole and lie
    // within [low, high]. With low 0 and high 1000000, "12x", "-1" and "" are all refused.
    qint64 number(const QString &section, const QString &key, bool isRequired, qint64 def, qint64 low,
                  qint64 high) const
    {
        if (!isRequired && !m_ini.hasKey(section, key))
            return def;
        const QString text = required(section, key);
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (!ok || value < low || value > high)
            throw Refused{
                keyName(section, key),
                QStringLiteral("'%1' is not a whole number from %2 to %3").arg(text).arg(low).arg(high)};
        return value;
    }

    // A pattern as the sites' patterns are matched; refused when it does not compile.
    PerlRegex pattern(const QString &section, const QString &key, const QString &text) const
    {
        PerlRegex re(text, PerlRegex::SitePattern);
        if (!re.isValid())
            throw Refused{keyName(section, key),
                          QStringLiteral("the pattern does not compile: %1").arg(re.errorString())};
        return re;
    }

    // Accepts a number from `low` up to the pattern's group count. Low 0 allows the whole match
    // and low 1 excludes it. A pattern with 3 groups refuses "4". An optional key that is missing
    // gives 0.
    int group(const QString &section, const QString &key, bool isRequired, const PerlRegex &re, int low) const
    {
        const int groups = re.groupCount();
        if (isRequired && !m_ini.hasKey(section, key))
            throw Refused{keyName(section, key), QStringLiteral("the key is missing")};
        if (!m_ini.hasKey(section, key))
            return 0;
        const QString text = m_ini.readString(section, key);
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < low || value > groups)
            throw Refused{
                keyName(section, key),
                QStringLiteral("'%1' is not a group of the pattern (it has %2)").arg(text).arg(groups)};
        return value;
    }

    // The text is matched literally, so "{play}" has to appear exactly like that.
    static void needPlaceholder(const QString &section, const QString &key, const QString &value,
                                const char *placeholder)
    {
        if (!value.contains(QLatin1String(placeholder)))
            throw Refused{keyName(section, key),
                          QStringLiteral("the address lacks %1").arg(QLatin1String(placeholder))};
    }

    static void needWebAddress(const QString &section, const QString &key, const QString &value)
    {
        if (!value.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
            !value.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            throw Refused{keyName(section, key),
                          QStringLiteral("the address does not begin with http:// or https://")};
    }

private:
    const IniDocument &m_ini;
};

// Reads one set of group meanings for `re`. Keys are named `prefix` plus the base name, for
// example "FirstPagePlayGroup". PlayGroup and TitleGroup are required even with a fallback. Only
// PlayPrefix and ResolvePage fall back to `fallback`'s values when they are missing.
TGroupMeaning readGroups(const Reader &r, const PerlRegex &re, const QString &prefix,
                         const TGroupMeaning *fallback)
{
    TGroupMeaning g;
    g.playGroup = r.group(kSearch, prefix + QStringLiteral("PlayGroup"), true, re, 1);
    g.titleGroup = r.group(kSearch, prefix + QStringLiteral("TitleGroup"), true, re, 0);
    g.descriptionGroup = r.group(kSearch, prefix + QStringLiteral("DescriptionGroup"), false, re, 0);
    const QString playPrefixKey = prefix + QStringLiteral("PlayPrefix");
    g.playPrefix = r.optional(kSearch, playPrefixKey, fallback ? fallback->playPrefix : QString());
    // The addresses made with these are fetched: they are web addresses, or begin with the play
    // address (which the prefix makes one).
    if (!g.playPrefix.isEmpty())
        Reader::needWebAddress(kSearch, playPrefixKey, g.playPrefix);
    const QString resolveKey = prefix + QStringLiteral("ResolvePage");
    // The default "{play}" means the play address itself is resolved.
    g.resolvePage =
        r.optional(kSearch, resolveKey, fallback ? fallback->resolvePage : QStringLiteral("{play}"));
    Reader::needPlaceholder(kSearch, resolveKey, g.resolvePage, "{play}");
    if (!g.resolvePage.startsWith(QLatin1String("{play}")))
        Reader::needWebAddress(kSearch, resolveKey, g.resolvePage);
    return g;
}

void readSearch(const Reader &r, TSiteProfile &p)
{
    // The key has to exist, but an empty value skips the whole section, so none of the other
    // Search keys are then checked.
    const QString pattern = r.required(kSearch, QStringLiteral("Pattern"));
    if (pattern.isEmpty())
        return; // the site is not searched
    const PerlRegex re = r.pattern(kSearch, QStringLiteral("Pattern"), pattern);
    p.searchPattern = pattern;
    p.groups = readGroups(r, re, QString(), nullptr);

    // The first page gets its own pattern and groups only when this key has text. Otherwise it
    // uses the main ones.
    const QString firstPage = r.optional(kSearch, QStringLiteral("FirstPagePattern"));
    if (!firstPage.isEmpty()) {
        const PerlRegex first = r.pattern(kSearch, QStringLiteral("FirstPagePattern"), firstPage);
        p.firstPagePattern = firstPage;
        p.firstPageGroups = readGroups(r, first, QStringLiteral("FirstPage"), &p.groups);
    }

    p.firstAddress = r.required(kSearch, QStringLiteral("FirstAddress"));
    Reader::needWebAddress(kSearch, QStringLiteral("FirstAddress"), p.firstAddress);
    Reader::needPlaceholder(kSearch, QStringLiteral("FirstAddress"), p.firstAddress, "{keyword}");

    // Missing means UTF-8. "utf-8" and "gbk" are accepted in any letter case, and any other value
    // is refused.
    const QString form = r.optional(kSearch, QStringLiteral("KeywordForm"), QStringLiteral("UTF-8"));
    if (form.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0)
        p.keywordForm = TKeywordForm::Utf8;
    else if (form.compare(QLatin1String("GBK"), Qt::CaseInsensitive) == 0)
        p.keywordForm = TKeywordForm::NarrowCodePage;
    else
        throw Refused{Reader::keyName(kSearch, QStringLiteral("KeywordForm")),
                      QStringLiteral("'%1' is neither UTF-8 nor GBK").arg(form)};
    p.highDefinitionSuffix = r.optional(kSearch, QStringLiteral("HighDefinitionSuffix"));

    const QString next = r.required(kSearch, QStringLiteral("NextPage"));
    if (next.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        p.nextPage = TNextPageRule::None;
    else if (next.compare(QLatin1String("append"), Qt::CaseInsensitive) == 0)
        p.nextPage = TNextPageRule::AppendToCurrent;
    else if (next.compare(QLatin1String("rebuild"), Qt::CaseInsensitive) == 0)
        p.nextPage = TNextPageRule::RebuildFromKeyword;
    else
        throw Refused{Reader::keyName(kSearch, QStringLiteral("NextPage")),
                      QStringLiteral("'%1' is none of none, append, rebuild").arg(next)};
    // NextAddress is required only when there is a next page, and only the rebuild form is checked
    // as a web address.
    if (p.nextPage != TNextPageRule::None) {
        p.nextTemplate = r.required(kSearch, QStringLiteral("NextAddress"));
        if (p.nextPage == TNextPageRule::RebuildFromKeyword)
            Reader::needWebAddress(kSearch, QStringLiteral("NextAddress"), p.nextTemplate);
    }
    // Missing gives factor 1 and offset 0. Both are limited to 0..1000000, so the narrowing to int
    // cannot overflow.
    p.pageFactor = int(r.number(kSearch, QStringLiteral("PageFactor"), false, 1, 0, 1000000));
    p.pageOffset = int(r.number(kSearch, QStringLiteral("PageOffset"), false, 0, 0, 1000000));
}

void readDownload(const Reader &r, TSiteProfile &p)
{
    // Same rule as in readSearch: the key has to exist, and an empty value leaves every download
    // field unset.
    const QString pattern = r.required(kDownload, QStringLiteral("Pattern"));
    if (pattern.isEmpty())
        return; // pages are read by their own markup only
    const PerlRegex re = r.pattern(kDownload, QStringLiteral("Pattern"), pattern);
    const QString rule = r.required(kDownload, QStringLiteral("Rule"));
    struct Named
    {
        const char *name;
        TResolveRule rule;
        int groupsNeeded;
    };
    // Each rule name, compared without regard to letter case, with the fewest capture groups the
    // rule needs.
    static const Named rules[] = {
        {"group", TResolveRule::ReturnGroup, 1},
        {"last-group", TResolveRule::LastGroup, 1},
        {"metacafe-key", TResolveRule::MetacafeKey, 2},
        {"break-path", TResolveRule::BreakPath, 2},
        {"myvideo-thumbnail", TResolveRule::MyVideoThumbnail, 1},
    };
    const Named *found = nullptr;
    for (const Named &n : rules)
        if (rule.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            found = &n;
    if (!found)
        throw Refused{Reader::keyName(kDownload, QStringLiteral("Rule")),
                      QStringLiteral("'%1' is none of group, last-group, metacafe-key, break-path, "
                                     "myvideo-thumbnail")
                          .arg(rule)};
    // For example, "break-path" needs 2 groups, so a pattern with 1 group is refused here.
    if (re.groupCount() < found->groupsNeeded)
        throw Refused{Reader::keyName(kDownload, QStringLiteral("Pattern")),
                      QStringLiteral("the rule %1 needs %2 groups, the pattern has %3")
                          .arg(rule)
                          .arg(found->groupsNeeded)
                          .arg(re.groupCount())};
    p.downloadPattern = pattern;
    p.resolveRule = found->rule;
    // Only "group" reads a Group key, and that key has to name group 1 or higher.
    if (p.resolveRule == TResolveRule::ReturnGroup)
        p.resolveGroup = r.group(kDownload, QStringLiteral("Group"), true, re, 1);
    p.resolvePrefix = r.optional(kDownload, QStringLiteral("Prefix"));
    if (!p.resolvePrefix.isEmpty())
        Reader::needWebAddress(kDownload, QStringLiteral("Prefix"), p.resolvePrefix);
}

} // namespace

// Only Refused is caught, so any other exception reaches the caller.
std::variant<TSiteProfile, TSiteProfileRefusal> ReadSiteProfileFile(const QString &path)
{
    try {
        const QString fileName = QFileInfo(path).fileName();
        // Strips the last four characters before the extension is checked. If the extension check
        // fails, the name is never used.
        const QString name = fileName.left(fileName.size() - 4);
        static const QRegularExpression validName(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
        if (!fileName.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive) ||
            !validName.match(name).hasMatch())
            throw Refused{QString(), QStringLiteral("the name before .ini may hold only letters, digits, '-' "
                                                    "and '_' (at most 32)")};
        const QByteArray data = readRegularFile(path);
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(data);
        // The text is checked only. The INI parser below reads the raw bytes. An embedded NUL is
        // refused even though it is valid UTF-8.
        if (utf8.hasError() || text.contains(QChar(0)))
            throw Refused{QString(), QStringLiteral("is not UTF-8 text")};
        const IniDocument ini = IniDocument::fromBytes(data);
        const Reader r(ini);

        TSiteProfile p;
        p.name = name;
        p.origin = path;
        // Detect words are stored lower-cased and split on single spaces, with empty pieces
        // dropped: "Foo  Bar" gives "foo" and "bar".
        for (const QString &word : r.optional(kSite, QStringLiteral("Detect"))
                                       .toLower()
                                       .split(QLatin1Char(' '), Qt::SkipEmptyParts))
            p.detectWords << word;
        readSearch(r, p);
        readDownload(r, p);
        return p;
    } catch (const Refused &refused) {
        TSiteProfileRefusal out;
        out.file = path;
        out.key = refused.key;
        out.reason = refused.reason;
        return out;
    }
}
