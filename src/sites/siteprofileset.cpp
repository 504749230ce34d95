/*
 * Builds the set of site profiles for a run and keeps track of which set is in force. load starts
 * from the built-in profiles and reads each folder's files through ReadSiteProfileFile, replacing
 * a profile in place or appending a new one. Every refused file is recorded with a message that
 * says which profile stays. Installed sets are kept in a static vector guarded by a mutex. The
 * vector only grows, so every pointer that has been handed out stays valid.
 */
#include "siteprofileset.h"

#include "configinfo.h"
#include "siteprofilefile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace {

QString describe(const TSiteProfile &p)
{
    // Profiles whose origin is "built-in" are described without a path.
    return p.origin == QLatin1String("built-in")
               ? QStringLiteral("the built-in %1 profile stays").arg(p.name)
               : QStringLiteral("the %1 profile of %2 stays").arg(p.name, p.origin);
}

QString refusalMessage(const TSiteProfileRefusal &r, const TSiteProfile *inForce)
{
    // Example: "d/foo.ini: refused: [Search] Pattern: the key is missing; no site is added".
    QString text = r.file + QStringLiteral(": refused: ");
    if (!r.key.isEmpty())
        text += r.key + QStringLiteral(": ");
    text += r.reason;
    text += QStringLiteral("; ");
    text += inForce ? describe(*inForce) : QStringLiteral("no site is added");
    return text;
}

} // namespace

TSiteProfileSet TSiteProfileSet::builtIn()
{
    TSiteProfileSet set;
    // Slot i holds the profile of TWebSite(i), which is the layout forSite relies on.
    for (int i = 0; i <= int(TWebSite::MYVIDEO); ++i)
        set.m_profiles.push_back(BuiltInSiteProfile(TWebSite(i)));
    return set;
}

TSiteProfileSet TSiteProfileSet::load(const QStringList &folders)
{
    TSiteProfileSet set = builtIn();
    for (const QString &folder : folders) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        // Folders, links and pipes named ".ini" too, so that each is refused by name rather than
        // passed over in silence.
        const QFileInfoList entries = dir.entryInfoList(
            {QStringLiteral("*.ini")}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        // Duplicate names are tracked per folder only. Across folders, a later file replaces an
        // earlier one.
        QStringList namesHere;
        for (const QFileInfo &entry : entries) {
            const QString path = entry.filePath();
            auto read = ReadSiteProfileFile(path);
            if (auto *refusal = std::get_if<TSiteProfileRefusal>(&read)) {
                const QString name = entry.fileName().chopped(4);
                // The profile in force is looked up among the profiles taken so far, which are the
                // built-in ones and those from earlier folders and earlier files in this folder.
                const TSiteProfilePtr inForce = set.byName(name);
                refusal->message = refusalMessage(*refusal, inForce.get());
                set.m_refusals.push_back(*refusal);
                continue;
            }
            TSiteProfile profile = std::get<TSiteProfile>(std::move(read));
            // Entries come in QDir::Name order, so the first of two clashing files in that order
            // wins.
            if (namesHere.contains(profile.name, Qt::CaseInsensitive)) {
                TSiteProfileRefusal refusal{path, QString(),
                                            QStringLiteral("another file of this folder names the same site "
                                                           "(letter case ignored)"),
                                            QString()};
                refusal.message = refusalMessage(refusal, set.byName(profile.name).get());
                set.m_refusals.push_back(refusal);
                continue;
            }
            namesHere << profile.name;
            auto it =
                std::find_if(set.m_profiles.begin(), set.m_profiles.end(), [&](const TSiteProfilePtr &p) {
                    return p->name.compare(profile.name, Qt::CaseInsensitive) == 0;
                });
            if (it != set.m_profiles.end()) {
                // A replacement serves the built-in site under its own name.
                profile.site = (*it)->site;
                profile.name = (*it)->name;
                *it = std::make_shared<const TSiteProfile>(std::move(profile));
            } else {
                set.m_profiles.push_back(std::make_shared<const TSiteProfile>(std::move(profile)));
            }
        }
    }
    // The added sites by name, after the built-in ones.
    std::stable_sort(set.m_profiles.begin() + int(TWebSite::MYVIDEO) + 1, set.m_profiles.end(),
                     [](const TSiteProfilePtr &a, const TSiteProfilePtr &b) {
                         return a->name.compare(b->name, Qt::CaseInsensitive) < 0;
                     });
    return set;
}

TSiteProfilePtr TSiteProfileSet::forSite(TWebSite site) const
{
    const size_t i = size_t(site);
    // Falls back to the built-in profile when the slot is out of range or holds another site.
    return i < m_profiles.size() && m_profiles[i]->site == site ? m_profiles[i] : BuiltInSiteProfile(site);
}

TSiteProfilePtr TSiteProfileSet::byName(const QString &name) const
{
    for (const TSiteProfilePtr &p : m_profiles)
        if (p->name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    return nullptr;
}

TSiteProfilePtr TSiteProfileSet::detectAdded(const QString &url) const
{
    const QString lower = url.toLower();
    for (const TSiteProfilePtr &p : m_profiles) {
        // Skips built-in sites and their replacements because those carry a site. What is left are
        // the added sites, checked in name order.
        if (p->site)
            continue;
        for (const QString &word : p->detectWords)
            if (lower.contains(word))
                return p;
    }
    return nullptr;
}

QStringList SiteProfileFolders()
{
    QStringList folders;
    for (const QString &folder : ProgramAndUserFolders(QStringLiteral("sites")))
        folders << QDir::cleanPath(folder);
    return folders;
}

namespace {

QMutex s_inForceMutex;

// Seeded with the built-in set so that SiteProfilesInForce has something to return before any
// install. Sets are never removed.
std::vector<std::shared_ptr<const TSiteProfileSet>> &installedSets()
{
    static std::vector<std::shared_ptr<const TSiteProfileSet>> sets{
        std::make_shared<const TSiteProfileSet>(TSiteProfileSet::builtIn())};
    return sets;
}

} // namespace

std::shared_ptr<const TSiteProfileSet> SiteProfilesInForce()
{
    QMutexLocker locker(&s_inForceMutex);
    return installedSets().back();
}

void InstallSiteProfiles(const TSiteProfileSet &set)
{
    QMutexLocker locker(&s_inForceMutex);
    installedSets().push_back(std::make_shared<const TSiteProfileSet>(set));
}
