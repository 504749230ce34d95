#pragma once

#include "websites.h"

#include <QString>

#include <optional>

class TParseURL;

// Turning a video page address given by a user (typed, dropped, or on the command line) into its
// media address: the scheme test, the site detection and the resolution by the site's download
// pattern. The window's page-address flow and `vireo-cli resolve`/`get` share these.

// Whether the address names a web page at all: it contains "http://" or "https://" (letter case
// ignored) somewhere.
bool HasWebScheme(const QString &address);

// The site whose rules resolve the page: the scheme test, then DetectWebSite. Empty when either fails.
std::optional<TWebSite> PageAddressSite(const QString &pageURL);

struct TPageResolution
{
    enum Status {
        Found,         // mediaURL holds the media address
        NotFound,      // no web address, no supported site, the page not fetched or without a match, or a
                       // media address that is no http or https address
        TransportError // the fetch failed in transport (no connection, unknown host ...); see error
    };
    Status status = NotFound;
    QString mediaURL;
    QString error; // the transport error's text
    std::optional<TWebSite> site;
};

// Resolves `pageURL` with `resolver`, whose CurWebSite is set to the site detected in the address (so
// an address is always resolved by its own site's rules). Blocks the calling thread for up to two page
// fetches; any thread, while the resolver runs no search. A resolver whose abort flag is set fetches
// nothing and finds nothing.
TPageResolution ResolvePageURL(TParseURL &resolver, const QString &pageURL);
