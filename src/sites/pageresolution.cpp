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
    r.status = r.mediaURL.isEmpty() ? TPageResolution::NotFound : TPageResolution::Found;
    return r;
}
