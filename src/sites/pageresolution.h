#pragma once

#include "websites.h"

#include <QString>

#include <optional>

class TParseURL;

// Turning a video page address given by a user (typed, dropped, or on the command line) into its
// media address: the scheme test, the site detection, the resolution by the site's download pattern
// and, for any other page, by the page's own markup. The window's page-address flow and
// `vireo-cli resolve`/`get` share these.

// Whether the address names a web page at all: it contains "http://" or "https://" (letter case
// ignored) somewhere.
bool HasWebScheme(const QString &address);

// The site whose rules resolve the page: the scheme test, then DetectWebSite. Empty when either fails.
std::optional<TWebSite> PageAddressSite(const QString &pageURL);

struct TPageResolution
{
    enum Status {
        Found,         // mediaURL holds the media address
        NotFound,      // no web address, the page not fetched, or neither the site's rules nor the page's
                       // own markup (FindPageVideo) name an http or https media address
        TransportError // the fetch failed in transport (no connection, unknown host ...); see error
    };
    Status status = NotFound;
    QString mediaURL;
    QString error;                // the transport error's text
    std::optional<TWebSite> site; // the site whose rules read the page; empty for any other page
    QString siteName;             // the name of a site added by a file (see TSiteProfileSet) that read it
    // The page's own title (og:title or <title>, see FindPageVideo) when the media address was found in
    // its markup rather than by a site's rules; "" otherwise.
    QString title;
};

// Resolves `pageURL` with `resolver`. The address must hold "http://" or "https://". When it names one
// of the known sites, the resolver's CurWebSite is set to it (so an address is always resolved by its
// own site's rules) and the site's download pattern is tried first; so is the pattern of a site a file
// adds (in force, see SiteProfilesInForce) whose detect word the address holds. When that finds nothing,
// or the site is none of these, the page is searched for a video the way a browser finds one
// (FindPageVideo). An address of none of these sites whose path ends in a media extension
// (HasMediaExtension) is taken as the media address itself, from its scheme on, without a fetch. Only
// http and https media addresses are given. Blocks the calling thread for up to
// two page fetches; any thread, while the resolver runs no search. A resolver whose abort flag is set
// fetches nothing and finds nothing.
TPageResolution ResolvePageURL(TParseURL &resolver, const QString &pageURL);
