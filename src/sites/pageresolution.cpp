#include "pageresolution.h"

#include "helpers.h"
#include "parseurl.h"

bool HasWebScheme(const QString &address)
{
    return address.contains(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.contains(QLatin1String("https://"), Qt::CaseInsensitive);
}

std::optional<TWebSite> PageAddressSite(const QString &pageURL)
{
    if (!HasWebScheme(pageURL))
        return std::nullopt;
    return DetectWebSite(pageURL);
}

TPageResolution ResolvePageURL(TParseURL &resolver, const QString &pageURL)
{
    TPageResolution r;
    r.site = PageAddressSite(pageURL);
    if (!r.site)
        return r;
    resolver.setCurWebSite(*r.site);
    try {
        r.mediaURL = resolver.GetDownloadURL(pageURL);
    } catch (const std::exception &e) {
        r.status = TPageResolution::TransportError;
        r.error = QString::fromUtf8(e.what());
        return r;
    }
    // The address comes from a web page: only a web address is followed.
    const QString scheme = r.mediaURL.section(QLatin1Char(':'), 0, 0).toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        r.mediaURL.clear();
    r.status = r.mediaURL.isEmpty() ? TPageResolution::NotFound : TPageResolution::Found;
    return r;
}
