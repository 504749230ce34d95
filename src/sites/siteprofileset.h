#pragma once

#include "siteprofile.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Why a site file was not taken. The record in force before it (the built-in one, or an earlier
// folder's file) stays.
struct TSiteProfileRefusal
{
    QString file;    // the file's path
    QString key;     // "[Section] Key" the refusal is about; empty when it is about the file as a whole
    QString reason;  // what is wrong, in English
    QString message; // one line for the user: file, key, reason and what stays in force
};

// The site profiles of a run: every built-in site's (replaced by a file's where one was taken), then
// the sites that files add. A value: copies share the records, which never change once made.
class TSiteProfileSet
{
public:
    // The built-in profiles alone.
    static TSiteProfileSet builtIn();
    // The built-in profiles, then the files "<Name>.ini" of each folder of `folders` in turn (missing
    // folders are passed over). A file replaces the record of the same name (letter case ignored), a
    // built-in one or one an earlier folder gave; a file of a new name adds a site. A file that cannot be
    // taken (see ReadSiteProfileFile) is listed in refusals() and changes nothing. Reads only files.
    static TSiteProfileSet load(const QStringList &folders);

    // The built-in sites in their fixed order, then the added sites by name.
    const std::vector<TSiteProfilePtr> &profiles() const { return m_profiles; }
    const std::vector<TSiteProfileRefusal> &refusals() const { return m_refusals; }

    TSiteProfilePtr forSite(TWebSite site) const;      // never null
    TSiteProfilePtr byName(const QString &name) const; // letter case ignored; null when none
    // The added site one of whose detect words occurs in the lower-cased address (the first by name);
    // null when none. Built-in sites are detected by DetectWebSite.
    TSiteProfilePtr detectAdded(const QString &url) const;

private:
    std::vector<TSiteProfilePtr> m_profiles;
    std::vector<TSiteProfileRefusal> m_refusals;
};

// The folders site files are read from, in rising precedence (no trailing separator): "sites" in the
// program folder, then "sites" in the per-user folder (see ProgramFolders). When VIREO_HOME is set,
// its "sites" folder alone.
QStringList SiteProfileFolders();

// The set in force: the built-in profiles until InstallSiteProfiles. Any thread.
std::shared_ptr<const TSiteProfileSet> SiteProfilesInForce();
// Puts `set` in force for the searches and resolutions set up after the call (a running search keeps
// the record it began with). Every set installed stays in memory for the run, so a reference that
// SiteProfile handed out stays valid. Any thread.
void InstallSiteProfiles(const TSiteProfileSet &set);
