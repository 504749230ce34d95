#include "pageresolution.h"

#include "helpers.h"
#include "pagevideo.h"
#include "parseurl.h"
#include "siteprofileset.h"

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

namespace {

bool isWebAddress(const QString &address)
{
    const QString scheme = address.section(QLatin1Char(':'), 0, 0).toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The address from its scheme on (a dropped text may hold other words before it), trimmed.
QString fromScheme(const QString &text)
{
    qsizetype from = text.indexOf(QLatin1String("http://"), 0, Qt::CaseInsensitive);
    const qsizetype secure = text.indexOf(QLatin1String("https://"), 0, Qt::CaseInsensitive);
    if (secure >= 0 && (from < 0 || secure < from))
        from = secure;
    return from < 0 ? QString() : text.mid(from).trimmed();
}

} // namespace

TPageResolution ResolvePageURL(TParseURL &resolver, const QString &pageURL)
{
    TPageResolution r;
    if (!HasWebScheme(pageURL))
        return r;
    r.site = DetectWebSite(pageURL);
    TSiteProfilePtr added;
    if (r.site) {
        resolver.setCurWebSite(*r.site);
    } else if ((added = SiteProfilesInForce()->detectAdded(pageURL))) {
        resolver.setSiteProfile(added);
        r.siteName = added->name;
    } else if (HasMediaExtension(pageURL)) {
        // The address of a media file is its own media address: read as a page, the whole file would
        // be fetched to find nothing in it.
        const QString media = fromScheme(pageURL);
        if (resolver.Aborted() || !isWebAddress(media))
            return r;
        r.mediaURL = media;
        r.status = TPageResolution::Found;
        return r;
    }
    QString text;
    try {
        text = resolver.FetchPage(pageURL);
    } catch (const std::exception &e) {
        r.status = TPageResolution::TransportError;
        r.error = QString::fromUtf8(e.what());
        return r;
    }
    if (text.isEmpty())
        return r;
    // The address comes from a web page: only a web address is followed.
    if (r.site || added) {
        r.mediaURL = resolver.MatchDownloadURL(pageURL, text);
        if (!isWebAddress(r.mediaURL))
            r.mediaURL.clear();
    }
    if (r.mediaURL.isEmpty()) {
        const TPageVideo video = FindPageVideo(text, pageURL);
        r.mediaURL = video.mediaURL;
        if (!r.mediaURL.isEmpty())
            r.title = video.title;
    }
    r.status = r.mediaURL.isEmpty() ? TPageResolution::NotFound : TPageResolution::Found;
    return r;
}
