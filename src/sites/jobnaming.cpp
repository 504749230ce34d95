/*
 * Names new download tasks. Each entry point picks an extension from the addresses, takes the name
 * from text through nameFromText or from the download address, passes it through FitFileName, and
 * sets SiteKind with siteKindOf. Text that is refused or cleans to nothing falls back to eight
 * random letters.
 */
#include "jobnaming.h"

#include "helpers.h"
#include "websites.h"

namespace {

int siteKindOf(const QString &lowerURL, bool thirdRule)
{
    // "youtube" is tested before "google", so an address holding both gives 1.
    if (lowerURL.contains(QLatin1String("youtube")))
        return 1;
    if (lowerURL.contains(QLatin1String("google")))
        return 0;
    // NameDownJob skips the third rule, so anything neither YouTube nor Google gets 2; the result
    // namers add 3 for addresses without "mccont".
    if (!thirdRule)
        return 2;
    return lowerURL.contains(QLatin1String("mccont")) ? 2 : 3;
}

QString nameFromText(const QString &text, const QString &ext)
{
    // The raw text is checked before cleaning, so "clip (1)" is refused for its parentheses and
    // gets a random name, though cleaning would have removed them.
    if (IsValidFileName(text)) {
        const QString cleaned = RemoveControlCharacters(CleanFileName(text));
        if (!cleaned.trimmed().isEmpty())
            return FitFileName(cleaned + ext);
    }
    return RandomName(8) + ext;
}

// Whether URLToFileName made `name` by taking a final ".flv" off the address's last segment.
bool lostFlvExtension(const QString &url, const QString &name)
{
    // LastPos counts from 1, so mid starts just after the last "/" (the whole address when there
    // is none): "h/a/clip.flv?x=1" gives "clip.flv", matching the name "clip".
    QString segment = url.mid(LastPos(QStringLiteral("/"), url));
    const qsizetype query = segment.indexOf(QLatin1Char('?'));
    if (query >= 0)
        segment.truncate(query);
    return segment.size() == name.size() + 4 && segment.startsWith(name) &&
           segment.endsWith(QLatin1String(".flv"));
}

} // namespace

bool IsSafeLeafName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && RemoveControlCharacters(name) == name;
}

TJobNaming NameDownJob(const QString &fileName, const QString &mediaURL)
{
    const QString lower = mediaURL.toLower();
    TJobNaming n;
    n.FileExt = StartsWithSiteBase(mediaURL, Sites::GoogleVideoBase) ? QStringLiteral(".mp4")
                                                                     : QStringLiteral(".flv");
    n.FileName = nameFromText(fileName, n.FileExt);
    n.SiteKind = siteKindOf(lower, false);
    return n;
}

TJobNaming NameResultFromTitle(const QString &title, const QString &playURL)
{
    TJobNaming n;
    n.FileExt =
        StartsWithSiteBase(playURL, Sites::GoogleVideoBase) ? QStringLiteral(".mp4") : QStringLiteral(".flv");
    n.FileName = nameFromText(title, n.FileExt);
    n.SiteKind = siteKindOf(playURL.toLower(), true);
    return n;
}

TJobNaming NameResultJob(const QString &title, const QString &playURL, const QString &downloadURL)
{
    QString name = RemoveControlCharacters(URLToFileName(downloadURL));
    // Names starting with a full stop, such as ".flv", are refused too and fall back to the title.
    if (!IsSafeLeafName(name) || name.startsWith(QLatin1Char('.')))
        return NameResultFromTitle(title, playURL);
    TJobNaming n;
    if (StartsWithSiteBase(playURL, Sites::MyVideoBase) || lostFlvExtension(downloadURL, name)) {
        // The address named an ".flv" file (or the site's files are ".flv"): the name keeps that extension.
        n.FileExt = QStringLiteral(".flv");
        // The extension is appended even to a name that has one: "a.mp4" with a MyVideo play
        // address becomes "a.mp4.flv".
        name += n.FileExt;
    } else {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // The extension runs from the last full stop; a name without one gets "".
        n.FileExt = dot >= 0 ? name.mid(dot) : QString();
    }
    n.FileName = FitFileName(name);
    n.SiteKind = siteKindOf(playURL.toLower(), true);
    return n;
}
