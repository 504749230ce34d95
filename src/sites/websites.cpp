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
