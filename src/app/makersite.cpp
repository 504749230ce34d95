/*
 * Derives every maker address from a single base address that is validated on the way in. It falls
 * back to sections of the local help.html when no valid base is set. The constructor validates
 * again, so an invalid setting from any source leaves the site without a base.
 */
#include "makersite.h"

#include "inifile.h"

#include <QFile>

namespace {

// The per-page file name appended to the base, and the help.html section used when there is no
// base.
struct PageInfo
{
    const char *file;    // under the base
    const char *section; // of help.html
};

PageInfo infoOf(MakerSite::Page page)
{
    switch (page) {
    case MakerSite::Page::Home:
        // An empty file means the Home page is the base address itself.
        return {"", "about"};
    case MakerSite::Page::Support:
        return {"support.html", "report"};
    case MakerSite::Page::Tutorial:
        return {"tutorial.html", "tutorial"};
    case MakerSite::Page::Download:
        return {"download.html", "update"};
    case MakerSite::Page::News:
        return {"news.html", "update"};
    }
    // Reached only by values outside the enum; they are treated as Home.
    return {"", "about"};
}

} // namespace

MakerSite MakerSite::fromSettings(const QString &appPath, const QString &configFile)
{
    // The environment variable wins only when it holds a valid base; an invalid value falls
    // through to config.ini.
    const QString fromEnvironment = qEnvironmentVariable("VIREO_MAKER_SITE").trimmed();
    if (isValidBase(fromEnvironment))
        return MakerSite(fromEnvironment, appPath);
    const QString fromConfig =
        IniFile::readString(configFile, QStringLiteral("General"), QStringLiteral("MakerSite"), QString());
    return MakerSite(fromConfig, appPath);
}

MakerSite::MakerSite(const QString &base, const QString &appPath)
    : m_base(isValidBase(base) ? base : QString()), m_appPath(appPath)
{}

// Requires a non-empty text ending in "/", strictly parsed as http or https, with a host and no
// query, fragment or user info; for example, a bare host without the trailing "/" is rejected.
bool MakerSite::isValidBase(const QString &base)
{
    if (base.isEmpty() || !base.endsWith(QLatin1Char('/')))
        return false;
    const QUrl url(base, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
}

// With a base, the page's file is appended to it and the section is not used. Without one, the
// result is help.html's section as a local file address, or an empty QUrl when the program path is
// unknown or help.html is missing.
QUrl MakerSite::page(Page which) const
{
    const PageInfo info = infoOf(which);
    if (hasBase())
        return QUrl(m_base + QString::fromLatin1(info.file));
    const QString help = m_appPath + QStringLiteral("help.html");
    if (m_appPath.isEmpty() || !QFile::exists(help))
        return QUrl();
    QUrl url = QUrl::fromLocalFile(help);
    url.setFragment(QString::fromLatin1(info.section));
    return url;
}

QString MakerSite::homeText() const
{
    return hasBase() ? m_base : QStringLiteral("help.html");
}

// Empty without a base, so callers can tell that the version check cannot run.
QString MakerSite::versionFile() const
{
    return hasBase() ? m_base + QStringLiteral("version.ini") : QString();
}

QString MakerSite::newsFile() const
{
    return hasBase() ? m_base + QStringLiteral("news.ini") : QString();
}
