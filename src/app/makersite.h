#pragma once

#include <QString>
#include <QUrl>

// The web addresses of the program's maker, in one place: the help commands, the version check, the
// news and the About box use these.
//
// Every address lies under one base address, an http or https address ending in "/", taken from the
// environment variable VIREO_MAKER_SITE or, when that is not set, from config.ini [General]
// "MakerSite" (for tests and mirrors). A value that is not such an address counts as not set.
//
// The program has no public web site yet, so without a base the pages fall back to the matching
// section of help.html beside the program, and the two files (version, news) have no address: the
// checks cannot run. No address is ever made up.
class MakerSite
{
public:
    enum class Page {
        Home,     // base; help.html#about
        Support,  // base + "support.html"; help.html#report
        Tutorial, // base + "tutorial.html"; help.html#tutorial
        Download, // base + "download.html"; help.html#update
        News,     // base + "news.html"; help.html#update
    };

    // The maker site configured in the settings file `configFile` (read now), for the program whose
    // shipped files (help.html) live in `appPath` (with trailing separator).
    static MakerSite fromSettings(const QString &appPath, const QString &configFile);
    // `base` as it stands; not valid (not http/https, no host, not ending in "/", with a query or a
    // fragment) gives a site without base.
    explicit MakerSite(const QString &base = QString(), const QString &appPath = QString());

    static bool isValidBase(const QString &base);

    bool hasBase() const { return !m_base.isEmpty(); }
    QString base() const { return m_base; }

    // The page's address: under the base, else the help file's section (a file address, empty when
    // help.html does not exist).
    QUrl page(Page which) const;
    // The text the About box shows for the home page: the base, else "help.html".
    QString homeText() const;

    // The version and news files; empty without a base.
    QString versionFile() const;
    QString newsFile() const;

private:
    QString m_base;
    QString m_appPath;
};
