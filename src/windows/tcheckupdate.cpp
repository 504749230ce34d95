/*
 * Reads the fetched version file and decides whether the new-version window should appear.
 * postResult receives the downloaded text and gets the running build and version. It parses the
 * file with ParseVersionFile, reads the silenced build from the config file and posts one
 * CheckVerDoneEvent to the receiver. The free functions do the parsing and comparing and keep no
 * state, so they work apart from a fetch.
 */
#include "tcheckupdate.h"

#include "helpers.h"
#include "inifile.h"
#include "webtextfetch.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// At least one digit is kept: "007" gives "7", "000" gives "0", and "" stays "".
QString withoutLeadingZeros(QStringView digits)
{
    qsizetype i = 0;
    while (i + 1 < digits.size() && digits[i] == QLatin1Char('0'))
        ++i;
    return digits.mid(i).toString();
}

} // namespace

QStringList SectionLineKeys(const QString &iniText, const QString &section)
{
    QStringList out;
    bool inside = false;
    bool seen = false;
    // Split on '\n' only; trimmed() also removes the '\r' of CRLF lines.
    for (QStringView line : QStringView(iniText).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            if (inside)
                break; // only the first section of that name counts
            // A header without ']' takes the rest of the line as its name.
            qsizetype close = line.lastIndexOf(QLatin1Char(']'));
            if (close < 0)
                close = line.size();
            // Once a matching section has been seen, a later one of the same name is never
            // entered.
            inside = !seen && line.mid(1, close - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            seen = seen || inside;
            continue;
        }
        if (!inside || line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without '=' counts whole; "Fixed crash = yes" gives "Fixed crash".
        const QStringView key = (eq < 0 ? line : line.left(eq)).trimmed();
        if (!key.isEmpty())
            out << key.toString();
    }
    return out;
}

bool IsDottedVersion(const QString &text)
{
    // Anchored at both ends: "1.2" and "10" match; "1.", ".1", "v1" and "" do not.
    static const QRegularExpression dotted(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return dotted.match(text).hasMatch();
}

int CompareVersions(const QString &a, const QString &b)
{
    const QStringList x = a.split(QLatin1Char('.'));
    const QStringList y = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < qMax(x.size(), y.size()); ++i) {
        // A missing number compares as "0", so "1.2" against "1.2.0" gives 0.
        const QString m = withoutLeadingZeros(i < x.size() ? QStringView(x[i]) : QStringView(u"0"));
        const QString n = withoutLeadingZeros(i < y.size() ? QStringView(y[i]) : QStringView(u"0"));
        // With leading zeros gone, the longer digit string is the larger number, so any length
        // works without integer overflow ("10" against "9" gives 1); at equal length, comparing
        // digit characters gives numeric order.
        if (m.size() != n.size())
            return m.size() < n.size() ? -1 : 1;
        const int c = m.compare(n);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

TVersionFile ParseVersionFile(const QString &text, qint64 currentBuild, const QString &defaultDownloadPage)
{
    const IniDocument ini = IniDocument::fromText(text);
    const QString section = QStringLiteral("VerInfo");
    TVersionFile file;
    // A missing Build defaults to the running build, which then does not count as newer by build.
    file.Build = ini.readInteger(section, QStringLiteral("Build"), int(currentBuild));
    const QString version = ini.readString(section, QStringLiteral("Version"));
    if (IsDottedVersion(version))
        file.Version = version;
    file.GetUrl = ini.readString(section, QStringLiteral("GetUrl"), defaultDownloadPage);
    // A GetUrl that is not a web address falls back to the default page.
    if (!WebTextFetch::isWebAddress(file.GetUrl))
        file.GetUrl = defaultDownloadPage;
    // The notes are read from the raw text because they are keys without values.
    file.NewInfo = SectionLineKeys(text, QStringLiteral("NewInfo"));
    return file;
}

bool IsNewerVersion(const TVersionFile &file, qint64 currentBuild, const QString &currentVersion)
{
    // The versions decide only when both are dotted: file "1.6.10" against running "1.6.9" is
    // newer whatever the builds.
    if (!file.Version.isEmpty() && IsDottedVersion(currentVersion))
        return CompareVersions(file.Version, currentVersion) > 0;
    return currentBuild < file.Build;
}

bool ShowNewVersion(const TVersionFile &file, qint64 currentBuild, const QString &currentVersion,
                    qint64 ignoredBuild, bool manual)
{
    const bool show = IsNewerVersion(file, currentBuild, currentVersion) && !file.NewInfo.isEmpty() &&
                      ignoredBuild != file.Build;
    // A manual check shows the window even when nothing is newer.
    return show || manual;
}

TCheckUpdate::TCheckUpdate(QObject *receiver, QObject *parent) : MakerFileCheck(receiver, parent) {}

qint64 TCheckUpdate::currentBuild()
{
    TFileVersionInfo version;
    if (!ReadFileVersion(QString(), version))
        return 0;
    // The low 16 bits of the least significant word hold the fourth number of the file version.
    return version.dwFileVersionLS & 0xffff;
}

QString TCheckUpdate::currentVersion()
{
    return ProgramVersionString();
}

bool TCheckUpdate::postResult(const QString &text, QObject *receiver)
{
    const qint64 build = currentBuild();
    const QString version = currentVersion();
    const TVersionFile file = ParseVersionFile(text, build, DefaultDownloadPage);
    // The silenced build is reread at each check, so a build written by the new-version window
    // applies to the next check.
    const qint64 ignored =
        IniDocument::load(ConfigFile).readInt64(QStringLiteral("CheckVer"), QStringLiteral("Build"), 0);
    const bool show = ShowNewVersion(file, build, version, ignored, Manual);
    QCoreApplication::postEvent(receiver, new CheckVerDoneEvent(file.Build, show, file.NewInfo, file.GetUrl));
    return true;
}
