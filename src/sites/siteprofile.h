#pragma once

#include "websites.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Everything that differs from site to site in a search and in resolving a video page: the result
// patterns and what their groups mean, the first and next result-page addresses, and the download
// pattern with the rule that turns its groups into a media address. The crawler and the resolver
// read only these records. Files sites/<Name>.ini may replace a built-in site's record or add a site
// (see siteprofilefiles.h and docs/formats.md).
//
// Address templates use the placeholders {keyword}, {page} and {play}; each is replaced in one pass,
// so a keyword that itself reads "{page}" stays as typed.

// Which group of a result match fills which field of the match record. 0 means "no group".
struct TGroupMeaning
{
    int playGroup = 0;
    QString playPrefix; // put before the play group's text
    int titleGroup = 0; // cleaned with CleanHtmlText
    int descriptionGroup = 0;
    QString resolvePage; // the page handed to GetDownloadURL, "{play}" = the play address unescaped
};

enum class TKeywordForm {
    Utf8,           // the keyword as typed (sent as its UTF-8 bytes)
    NarrowCodePage, // the keyword in the site's narrow code page (GBK)
};

enum class TNextPageRule {
    None,
    AppendToCurrent,    // SearchURL + nextTemplate: parameters accumulate from page to page
    RebuildFromKeyword, // nextTemplate alone, rebuilt from KeyWord
};

// How the groups of the download pattern's match become the media address.
enum class TResolveRule {
    None,            // the site has no download pattern
    ReturnGroup,     // at group resolveGroup: resolvePrefix + that group; nothing before it counts
    LastGroup,       // every visited group replaces the result; the last one wins
    MetacafeKey,     // group 1 decoded (%3A, %2F, %25), group 2 the key: "<address>?__gda__=<key>"
    BreakPath,       // group 1 file base name, group 2 folder on Sites::BreakMediaBase
    MyVideoThumbnail // the thumbnail's folder + the play address's video number + ".flv"
};

struct TSiteProfile
{
    std::optional<TWebSite> site; // the built-in site the record serves; empty for a site a file adds
    QString name;                 // "Google", "YouTube", ... or the <Name> of the file that adds it
    QString origin;               // "built-in", or the path of the file it was read from
    // For a site a file adds: lower-case words, one of which marks a video page address as the site's
    // (built-in sites keep their own detection, DetectWebSite). Empty: its pages are never detected.
    QStringList detectWords;

    // Search; an empty searchPattern means the site cannot be searched.
    QString searchPattern;
    TGroupMeaning groups;
    QString firstPagePattern; // matched on page 1 before searchPattern; empty: no such pass
    TGroupMeaning firstPageGroups;

    TKeywordForm keywordForm = TKeywordForm::Utf8;
    QString firstAddress;         // with {keyword}
    QString highDefinitionSuffix; // appended to the first address when high definition is asked for
    TNextPageRule nextPage = TNextPageRule::None;
    QString nextTemplate; // with {page} and, when rebuilt, {keyword}
    int pageFactor = 1;   // {page} = p * pageFactor + pageOffset, p = the page just handled (from 1)
    int pageOffset = 0;

    // Resolution of a video page (or, for Tudou, of the parsing service's answer).
    QString downloadPattern;
    TResolveRule resolveRule = TResolveRule::None;
    int resolveGroup = 0;
    QString resolvePrefix;
};

using TSiteProfilePtr = std::shared_ptr<const TSiteProfile>;

// The profile of `site` in force (a file's replacement, else the built-in one); every site has one,
// YOUKU's holds no rule at all. The reference stays valid for the whole run, also after another set of
// profiles has been installed (see InstallSiteProfiles). Any thread.
const TSiteProfile &SiteProfile(TWebSite site);
// The same as a shared record.
TSiteProfilePtr SiteProfilePtr(TWebSite site);
// The built-in profile of `site`, whatever is in force.
TSiteProfilePtr BuiltInSiteProfile(TWebSite site);

// Replaces {keyword}, {page} and {play} in `templ` in one pass; other text is copied unchanged.
QString ExpandAddressTemplate(const QString &templ, const QString &keyword, const QString &page = QString(),
                              const QString &play = QString());

// The keyword as it goes into the site's addresses: as typed for UTF-8 sites; for a narrow code page
// site, its GBK bytes, those above 127 written as %XX since an address is Unicode text here (blanks and
// reserved characters stay as typed). The caller trims the keyword.
QString SiteKeyWord(const TSiteProfile &profile, const QString &keyword);

// The first result page for `keyword` (already in the form SiteKeyWord gives). Empty when the site has
// no first address.
QString FirstSearchURL(const TSiteProfile &profile, const QString &siteKeyWord, bool highDefinition);

// The result page after page `page` (from 1); `current` is the address just used.
QString NextSearchURL(const TSiteProfile &profile, const QString &current, const QString &siteKeyWord,
                      int page);
