#pragma once

#include <QString>

// The video of a web page of any site, found the way a browser finds it: without a site's rules.
struct TPageVideo
{
    QString mediaURL; // absolute http or https address; "" when the page names none
    QString title;    // the page's og:title, else its <title>, made fit for display; may be ""
};

// Scans `html`, fetched from `pageURL`, for a direct media address, in this order of preference:
//   1. <meta property|name="og:video:secure_url" | "og:video:url" | "og:video" content=...>, unless
//      the page's og:video:type names a type the converter cannot read (a player page, say);
//   2. <video src=...>, and <source src=...> inside a <video> (the first whose type, or else whose
//      address, is one the converter can read);
//   3. <meta name|property="twitter:player:stream" content=...>;
//   4. <a href=...> whose path ends in .mp4, .webm, .flv, .m4v, .mov, .ogv or .3gp (letter case
//      ignored).
// Relative addresses are resolved against the page (or its <base href>); a candidate that is not an
// http or https address is passed over. Entities in attribute values are decoded. The scan is one pass
// over the text (no pattern matching), so a page cannot make it slow; comments, scripts and styles are
// skipped. Pure function, any thread.
TPageVideo FindPageVideo(const QString &html, const QString &pageURL);

// Whether the address's path (query and fragment left out) ends in one of the media extensions above.
bool HasMediaExtension(const QString &address);
