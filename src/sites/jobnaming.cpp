#include "jobnaming.h"

#include "helpers.h"
#include "websites.h"

namespace {

int siteKindOf(const QString &lowerURL, bool thirdRule)
{
    if (lowerURL.contains(QLatin1String("youtube")))
        return 1;
    if (lowerURL.contains(QLatin1String("google")))
        return 0;
    if (!thirdRule)
        return 2;
    return lowerURL.contains(QLatin1String("mccont")) ? 2 : 3;
}

QString nameFromText(const QString &text, const QString &ext)
{
    if (IsValidFileName(text)) {
        const QString cleaned = RemoveControlCharacters(CleanFileName(text));
        if (!cleaned.trimmed().isEmpty())
            return FitFileName(cleaned + ext);
    }
    return RandomName(8) + ext;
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
    n.FileExt = lower.startsWith(Sites::GoogleVideoBase) ? QStringLiteral(".mp4") : QStringLiteral(".flv");
    n.FileName = nameFromText(fileName, n.FileExt);
    n.SiteKind = siteKindOf(lower, false);
    return n;
}

TJobNaming NameResultJob(const QString &title, const QString &playURL, const QString &downloadURL)
{
    const QString lowerPlay = playURL.toLower();
    TJobNaming n;
    QString name = RemoveControlCharacters(URLToFileName(downloadURL));
    if (!IsSafeLeafName(name) || name.startsWith(QLatin1Char('.')))
        name.clear();
    if (!name.isEmpty()) {
        if (lowerPlay.startsWith(Sites::MyVideoBase)) {
            n.FileExt = QStringLiteral(".flv");
            name += n.FileExt;
        } else {
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            n.FileExt = dot >= 0 ? name.mid(dot) : QString();
        }
        n.FileName = FitFileName(name);
    } else {
        n.FileExt =
            lowerPlay.startsWith(Sites::GoogleVideoBase) ? QStringLiteral(".mp4") : QStringLiteral(".flv");
        n.FileName = nameFromText(title, n.FileExt);
    }
    n.SiteKind = siteKindOf(lowerPlay, true);
    return n;
}
