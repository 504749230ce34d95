/*
 * Recognises the known sites from an address by substrings, and compares an address with a site
 * base while also accepting its https form.
 */
#include "websites.h"

std::optional<TWebSite> DetectWebSite(const QString &url)
{
    const QString lower = url.toLower();
    const std::pair<QString, TWebSite> words[] = {
        {QStringLiteral("google"), TWebSite::GOOGLE},     {QStringLiteral("youtube"), TWebSite::YOUTUBE},
        {QStringLiteral("metacafe"), TWebSite::METACAFE}, {Sites::BreakDomain, TWebSite::VBREAK},
        {Sites::MyVideoDomain, TWebSite::MYVIDEO},
    };
    for (const auto &[word, site] : words)
        if (lower.contains(word))
            return site;
    return std::nullopt;
}

bool StartsWithSiteBase(const QString &url, const QString &base)
{
    if (url.startsWith(base, Qt::CaseInsensitive))
        return true;
    static const QString http = QStringLiteral("http://");
    if (!base.startsWith(http))
        return false;
    const QString secure = QStringLiteral("https://") + base.mid(http.size());
    return url.startsWith(secure, Qt::CaseInsensitive);
}
