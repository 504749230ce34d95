/*
 * Finds a page's direct media address without any site's rules, through a single hand-written scan
 * of its markup. scanPage walks the text tag by tag with readTag and skips comments, declarations
 * and the raw text of scripts and styles. Along the way it gathers og:video groups, video and
 * source addresses, a twitter:player:stream value, media links, the base href and the titles into
 * one PageScan. chooseMedia then tries those groups in a fixed order, filtering each value with
 * readableCandidate and making it absolute with webAddress, and FindPageVideo returns the first
 * survivor with a cleaned title.
 */
#include "pagevideo.h"

#include "parseurl.h"

#include <QList>
#include <QUrl>

namespace {

const QLatin1String kMediaExtensions[] = {
    QLatin1String(".mp4"), QLatin1String(".webm"), QLatin1String(".flv"), QLatin1String(".m4v"),
    QLatin1String(".mov"), QLatin1String(".ogv"),  QLatin1String(".3gp")};

// Playlists and manifests name no media file of their own; the converter cannot read them as one.
const QLatin1String kManifestExtensions[] = {QLatin1String(".m3u8"), QLatin1String(".mpd")};

// The address up to the earlier of its first '?' and its first '#', trimmed: for "a/b.mp4#t=5?x"
// the '#' comes first and the result is "a/b.mp4". An address with neither stays whole.
QString addressPath(const QString &address)
{
    qsizetype end = address.size();
    // Keeping the smaller index makes the order of the two stop characters irrelevant.
    for (const QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = address.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    return address.left(end).trimmed();
}

// True when the path ends in any extension of the half-open range [begin, end); an empty range
// gives false.
bool pathEndsWithAny(const QString &address, const QLatin1String *begin, const QLatin1String *end)
{
    const QString path = addressPath(address);
    for (const QLatin1String *e = begin; e != end; ++e)
        if (path.endsWith(*e, Qt::CaseInsensitive))
            return true;
    return false;
}

// A MIME type of a media file the converter reads (parameters such as "codecs" ignored).
bool readableType(const QString &type)
{
    // Only the part before the first ';' counts, so "Video/MP4; codecs=avc1" compares as
    // "video/mp4".
    const QString t = type.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    // An exact match against this list is required: any other type, a manifest or a player page
    // for example, makes the candidate unreadable even when its address ends in a media extension.
    static const QLatin1String readable[] = {
        QLatin1String("video/mp4"),       QLatin1String("video/webm"),       QLatin1String("video/ogg"),
        QLatin1String("application/ogg"), QLatin1String("video/x-flv"),      QLatin1String("video/flv"),
        QLatin1String("video/3gpp"),      QLatin1String("video/3gpp2"),      QLatin1String("video/quicktime"),
        QLatin1String("video/x-m4v"),     QLatin1String("video/x-matroska"), QLatin1String("video/mpeg"),
        QLatin1String("video/x-msvideo"), QLatin1String("video/avi"),        QLatin1String("video/x-ms-wmv"),
        QLatin1String("video/mp2t")};
    for (const QLatin1String &r : readable)
        if (t == r)
            return true;
    return false;
}

// A candidate the converter can read: by its declared type when there is one, else by its address.
bool readableCandidate(const QString &address, const QString &type)
{
    // A declared type overrules the address entirely; a type made only of blanks counts as none.
    if (!type.trimmed().isEmpty())
        return readableType(type);
    // Without a type, every address is accepted except one whose path ends in .m3u8 or .mpd,
    // whether or not it has a media extension.
    return !pathEndsWithAny(address, std::begin(kManifestExtensions), std::end(kManifestExtensions));
}

// Decodes the six named entities of the table (in any letter case) and decimal or hexadecimal
// numeric references; anything else, an unknown name included, is kept as written.
QString decodeEntities(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const std::pair<QLatin1String, QChar> named[] = {
        {QLatin1String("amp"), QLatin1Char('&')},   {QLatin1String("lt"), QLatin1Char('<')},
        {QLatin1String("gt"), QLatin1Char('>')},    {QLatin1String("quot"), QLatin1Char('"')},
        {QLatin1String("apos"), QLatin1Char('\'')}, {QLatin1String("nbsp"), QLatin1Char(' ')}};
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            out += text[i];
            continue;
        }
        const qsizetype semi = text.indexOf(QLatin1Char(';'), i + 1);
        // The ';' must come within ten characters of the '&', so a stray '&' cannot swallow a long
        // stretch of text; past that limit the '&' is copied as it stands.
        if (semi < 0 || semi - i > 10) {
            out += text[i];
            continue;
        }
        const QString name = text.mid(i + 1, semi - i - 1);
        bool done = false;
        if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            // An 'x' or 'X' after '#' selects base 16: "&#x41;" and "&#65;" both give 'A'. A
            // failed number leaves ok false.
            const uint code = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'))
                                  ? name.mid(2).toUInt(&ok, 16)
                                  : name.mid(1).toUInt(&ok, 10);
            // Zero, values above the last Unicode code point and the surrogate range are refused
            // and left as text, because no single valid character can be built from them.
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t c = code;
                out += QString::fromUcs4(&c, 1);
                done = true;
            }
        } else {
            // The names compare with letter case ignored, so "&AMP;" decodes as well.
            for (const auto &[entity, ch] : named)
                if (name.compare(entity, Qt::CaseInsensitive) == 0) {
                    out += ch;
                    done = true;
                    break;
                }
        }
        // On success the loop resumes after the ';'. Otherwise only the '&' is copied, and the
        // rest of the would-be entity is read again as plain text.
        if (done)
            i = semi;
        else
            out += text[i];
    }
    return out;
}

// One attribute of a tag; its value is entity-decoded but not trimmed, and it stays empty when no
// '=' follows the name.
struct Attribute
{
    QString name; // lowercased
    QString value;
};

struct Tag
{
    QString name; // lowercased; "/name" for an end tag
    QList<Attribute> attributes;

    // The first attribute with that key wins. Keys must be given in lowercase because names are
    // stored lowercased. The result is "" both for a missing attribute and for an empty value,
    // which is why has is needed.
    QString attr(QLatin1String key) const
    {
        for (const Attribute &a : attributes)
            if (a.name == key)
                return a.value;
        return QString();
    }
    bool has(QLatin1String key) const
    {
        for (const Attribute &a : attributes)
            if (a.name == key)
                return true;
        return false;
    }
};

// The markup's own blank set: other Unicode spaces become part of names and unquoted values.
bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r') || c == QLatin1Char('\f');
}

// Reads the tag that begins at html[pos] == '<'; pos ends after its '>'. False for what is no start or
// end tag (a stray '<', a comment, a declaration, a tag left open at the end of the text): skipped.
bool readTag(const QString &html, qsizetype &pos, Tag &tag)
{
    const qsizetype n = html.size();
    qsizetype i = pos + 1;
    // A comment ends at "-->", and one left open takes the rest of the text.
    if (html.mid(i, 3) == QLatin1String("!--")) {
        const qsizetype end = html.indexOf(QLatin1String("-->"), i + 3);
        pos = end < 0 ? n : end + 3;
        return false;
    }
    // Declarations such as "<!DOCTYPE ...>" and "<?xml ...?>" end at the first '>'.
    if (i < n && (html[i] == QLatin1Char('!') || html[i] == QLatin1Char('?'))) {
        const qsizetype end = html.indexOf(QLatin1Char('>'), i);
        pos = end < 0 ? n : end + 1;
        return false;
    }
    const bool closing = i < n && html[i] == QLatin1Char('/');
    if (closing)
        ++i;
    const qsizetype nameStart = i;
    while (i < n &&
           (html[i].isLetterOrNumber() || html[i] == QLatin1Char('-') || html[i] == QLatin1Char(':')))
        ++i;
    // The name must begin with a letter, so "< b" or "<3" is text. pos moves only past the '<', so
    // the scan goes on to the next one.
    if (i == nameStart || !html[nameStart].isLetter()) {
        pos = pos + 1; // a '<' in text
        return false;
    }
    // "</VIDEO>", for example, becomes "/video".
    tag.name = (closing ? QStringLiteral("/") : QString()) + html.mid(nameStart, i - nameStart).toLower();
    // Cleared so that a reused Tag carries no attributes from an earlier read.
    tag.attributes.clear();
    while (i < n) {
        // A '/' between attributes is skipped like a blank, which is how the closing "/" of "<br
        // />" disappears.
        while (i < n && (isSpace(html[i]) || html[i] == QLatin1Char('/')))
            ++i;
        if (i >= n || html[i] == QLatin1Char('>'))
            break;
        const qsizetype attrStart = i;
        while (i < n && !isSpace(html[i]) && html[i] != QLatin1Char('=') && html[i] != QLatin1Char('>') &&
               html[i] != QLatin1Char('/'))
            ++i;
        // Only a character that cannot start a name, such as a lone '=', reaches this point;
        // stepping over it keeps the loop advancing.
        if (i == attrStart) { // a lone '=' or the like
            ++i;
            continue;
        }
        Attribute attribute{html.mid(attrStart, i - attrStart).toLower(), QString()};
        while (i < n && isSpace(html[i]))
            ++i;
        if (i < n && html[i] == QLatin1Char('=')) {
            ++i;
            while (i < n && isSpace(html[i]))
                ++i;
            // A quoted value runs to the matching quote and may hold blanks and '>'. Without a
            // closing quote it takes the rest of the text, and the tag is then dropped at the end.
            if (i < n && (html[i] == QLatin1Char('"') || html[i] == QLatin1Char('\''))) {
                const QChar quote = html[i];
                const qsizetype end = html.indexOf(quote, i + 1);
                const qsizetype stop = end < 0 ? n : end;
                attribute.value = html.mid(i + 1, stop - i - 1);
                i = end < 0 ? n : end + 1;
            } else {
                // An unquoted value runs to the next blank or '>'.
                const qsizetype valueStart = i;
                while (i < n && !isSpace(html[i]) && html[i] != QLatin1Char('>'))
                    ++i;
                attribute.value = html.mid(valueStart, i - valueStart);
            }
            attribute.value = decodeEntities(attribute.value);
        }
        tag.attributes.append(attribute);
    }
    // Setting pos to n ends the loop in scanPage.
    if (i >= n) { // a tag the text ends in, as a browser reads it: no tag at all
        pos = n;
        return false;
    }
    pos = i + 1;
    return true;
}

// Where the raw text of a <script>, <style> or <title> ends: at its end tag (letter case ignored).
qsizetype rawTextEnd(const QString &html, qsizetype from, const QString &name)
{
    // The position returned is that of the end tag's '<', so the scan reads the end tag itself
    // next. Without an end tag, the rest of the text is raw text.
    const QString endTag = QStringLiteral("</") + name;
    const qsizetype at = html.indexOf(endTag, from, Qt::CaseInsensitive);
    return at < 0 ? html.size() : at;
}

// One og:video group as takeMeta builds it, in page order: its address, its secure address and its
// declared type.
struct OgVideo
{
    QString url;
    QString secureURL;
    QString type;
};

// An address from a video or source element, with the source's type attribute; the type is "" for
// a video's own src.
struct Candidate
{
    QString address;
    QString type;
};

// What one pass over the page collects; for base, twitterStream, ogTitle and title only the first
// occurrence is kept.
struct PageScan
{
    QString base;
    QList<OgVideo> ogVideos;
    QList<Candidate> videoSources; // <video src> and its <source> elements, in page order
    QString twitterStream;
    QList<QString> links;
    QString ogTitle;
    QString title;
    // Set by the first <title> even when it is empty, so later titles stay out.
    bool titleSeen = false;
};

void takeMeta(const Tag &tag, PageScan &scan)
{
    // When a property attribute is present, only it is read; if it is empty, the whole tag is
    // ignored, even if it also has a name.
    const QString key = (tag.has(QLatin1String("property")) ? tag.attr(QLatin1String("property"))
                                                            : tag.attr(QLatin1String("name")))
                            .trimmed()
                            .toLower();
    const QString content = tag.attr(QLatin1String("content")).trimmed();
    if (key.isEmpty())
        return;
    // A new entry starts whenever the last one already has an address. Only an entry opened by
    // secure_url or type alone is filled in place, so og:video:secure_url=S followed by og:video=A
    // makes one entry {A, S}.
    if (key == QLatin1String("og:video") || key == QLatin1String("og:video:url")) {
        // Each og:video (or og:video:url) begins a video, unless it repeats the current one's address.
        if (scan.ogVideos.isEmpty() || !scan.ogVideos.last().url.isEmpty())
            scan.ogVideos.append(OgVideo());
        scan.ogVideos.last().url = content;
    } else if (key == QLatin1String("og:video:secure_url") || key == QLatin1String("og:video:type")) {
        // A secure_url or type that comes before any og:video opens an entry of its own.
        if (scan.ogVideos.isEmpty())
            scan.ogVideos.append(OgVideo());
        (key.endsWith(QLatin1String("type")) ? scan.ogVideos.last().type : scan.ogVideos.last().secureURL) =
            content;
    } else if (key == QLatin1String("twitter:player:stream")) {
        if (scan.twitterStream.isEmpty())
            scan.twitterStream = content;
    } else if (key == QLatin1String("og:title")) {
        if (scan.ogTitle.isEmpty())
            scan.ogTitle = content;
    }
}

PageScan scanPage(const QString &html)
{
    PageScan scan;
    // videoDepth counts open <video> elements so that a <source> is taken only inside one; an
    // unmatched </video> never drives it below zero.
    int videoDepth = 0;
    qsizetype pos = 0;
    const qsizetype n = html.size();
    while (pos < n) {
        const qsizetype lt = html.indexOf(QLatin1Char('<'), pos);
        if (lt < 0)
            break;
        pos = lt;
        Tag tag;
        // readTag has already moved pos past whatever it skipped.
        if (!readTag(html, pos, tag))
            continue;
        const QString &name = tag.name;
        // Skipping the raw text keeps markup written inside script strings or styles from being
        // read as tags.
        if (name == QLatin1String("script") || name == QLatin1String("style")) {
            pos = rawTextEnd(html, pos, name);
        } else if (name == QLatin1String("title")) {
            const qsizetype end = rawTextEnd(html, pos, name);
            if (!scan.titleSeen) {
                scan.titleSeen = true;
                // The title is kept raw and undecoded; FindPageVideo decodes it.
                scan.title = html.mid(pos, end - pos);
            }
            pos = end;
        } else if (name == QLatin1String("meta")) {
            takeMeta(tag, scan);
        } else if (name == QLatin1String("base")) {
            if (scan.base.isEmpty())
                scan.base = tag.attr(QLatin1String("href")).trimmed();
        } else if (name == QLatin1String("video")) {
            ++videoDepth;
            const QString src = tag.attr(QLatin1String("src")).trimmed();
            if (!src.isEmpty())
                scan.videoSources.append({src, QString()});
        } else if (name == QLatin1String("/video")) {
            if (videoDepth > 0)
                --videoDepth;
        } else if (name == QLatin1String("source")) {
            const QString src = tag.attr(QLatin1String("src")).trimmed();
            // A <source> outside any <video> is ignored.
            if (videoDepth > 0 && !src.isEmpty())
                scan.videoSources.append({src, tag.attr(QLatin1String("type"))});
        } else if (name == QLatin1String("a")) {
            const QString href = tag.attr(QLatin1String("href")).trimmed();
            // Only links whose path ends in a media extension are kept, so chooseMedia needs no
            // further type check for them.
            if (!href.isEmpty() && HasMediaExtension(href))
                scan.links.append(href);
        }
    }
    return scan;
}

// The absolute web address of `value` on the page at `base`, or "" when it is no http or https address.
QString webAddress(const QUrl &base, const QString &value)
{
    if (value.isEmpty())
        return QString();
    // A relative value is resolved against the base; an absolute value replaces it.
    const QUrl url = base.resolved(QUrl(value));
    const QString scheme = url.scheme().toLower();
    // A host is required, so an address such as "http:foo" is rejected.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return QString();
    // FullyEncoded percent-encodes spaces and other characters that cannot stand in a request.
    return url.toString(QUrl::FullyEncoded);
}

QString chooseMedia(const PageScan &scan, const QUrl &base)
{
    for (const OgVideo &og : scan.ogVideos) {
        // Within an entry the secure address is tried before the plain one, and the entry's type
        // applies to both. An unreadable or non-web value moves on to the next value.
        for (const QString &value : {og.secureURL, og.url}) {
            if (value.isEmpty() || !readableCandidate(value, og.type))
                continue;
            const QString address = webAddress(base, value);
            if (!address.isEmpty())
                return address;
        }
    }
    for (const Candidate &c : scan.videoSources) {
        if (!readableCandidate(c.address, c.type))
            continue;
        const QString address = webAddress(base, c.address);
        if (!address.isEmpty())
            return address;
    }
    // This address is judged by its address alone, since no type comes with it.
    if (!scan.twitterStream.isEmpty() && readableCandidate(scan.twitterStream, QString())) {
        const QString address = webAddress(base, scan.twitterStream);
        if (!address.isEmpty())
            return address;
    }
    for (const QString &link : scan.links) {
        const QString address = webAddress(base, link);
        if (!address.isEmpty())
            return address;
    }
    return QString();
}

} // namespace

bool HasMediaExtension(const QString &address)
{
    return pathEndsWithAny(address, std::begin(kMediaExtensions), std::end(kMediaExtensions));
}

TPageVideo FindPageVideo(const QString &html, const QString &pageURL)
{
    const PageScan scan = scanPage(html);
    // The page address may stand behind other text, as in a dropped "see http://...".
    qsizetype from = pageURL.indexOf(QLatin1String("http://"), 0, Qt::CaseInsensitive);
    const qsizetype secure = pageURL.indexOf(QLatin1String("https://"), 0, Qt::CaseInsensitive);
    if (secure >= 0 && (from < 0 || secure < from))
        from = secure;
    QUrl base(from > 0 ? pageURL.mid(from).trimmed() : pageURL.trimmed());
    if (!scan.base.isEmpty()) {
        // The declared base is itself resolved against the page, so a relative <base href> works;
        // a base whose scheme is not http or https is ignored.
        const QUrl declared = base.resolved(QUrl(scan.base));
        const QString scheme = declared.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            base = declared;
    }
    TPageVideo video;
    video.mediaURL = chooseMedia(scan, base);
    // og:title is preferred; it is already decoded by readTag, whereas the raw <title> text is
    // decoded here. Both then pass through CleanHtmlText.
    video.title = CleanHtmlText(scan.ogTitle.isEmpty() ? decodeEntities(scan.title) : scan.ogTitle);
    return video;
}
