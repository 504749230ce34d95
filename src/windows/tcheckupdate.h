#pragma once

#include "makerfilecheck.h"
#include "windowmessage.h"

#include <QStringList>

// The version file, read as an INI file:
//   [VerInfo]  Build=<newest build>, Version=<newest version, dotted numbers; optional>,
//              GetUrl=<download page>
//   [NewInfo]  release notes: every line that is neither blank nor a comment (";"), in file order;
//              of a line with "=", the part before the first "=".
struct TVersionFile
{
    qint64 Build = 0;    // default: the running build
    QString Version;     // empty when missing or not dotted numbers
    QStringList NewInfo; // trimmed lines
    QString GetUrl;      // http/https only; else the default download page
};

TVersionFile ParseVersionFile(const QString &text, qint64 currentBuild, const QString &defaultDownloadPage);

// The lines of the first section named `section` (letter case ignored) that are neither blank nor
// comments, each up to its first "=" and trimmed, in file order; empty results are left out.
QStringList SectionLineKeys(const QString &iniText, const QString &section);

// Compares two versions made of dotted decimal numbers, number by number ("1.10" > "1.9"; a missing
// number counts as 0; numbers of any length). -1, 0 or 1.
int CompareVersions(const QString &a, const QString &b);
// Whether `text` is a version of dotted decimal numbers ("1", "1.6.3.79").
bool IsDottedVersion(const QString &text);

// Whether the version file offers a newer program than the running one: by its Version when it has
// one (against `currentVersion`, dotted), else by its Build (as integers).
bool IsNewerVersion(const TVersionFile &file, qint64 currentBuild, const QString &currentVersion);

// The show rule of a version check: a newer version with release notes that has not been silenced
// (`ignoredBuild`), or any readable file when the user asked.
bool ShowNewVersion(const TVersionFile &file, qint64 currentBuild, const QString &currentVersion,
                    qint64 ignoredBuild, bool manual);

// WM_CHECKVERDONE with what the version check found: wParam the file's build, lParam 0 to show the
// new-version window or 1 when there is nothing new, and the release notes and the download page.
class CheckVerDoneEvent : public WindowMessageEvent
{
public:
    CheckVerDoneEvent(qint64 build, bool show, const QStringList &newInfo, const QString &newVersionURL)
        : WindowMessageEvent(WindowMessage::WM_CHECKVERDONE, qintptr(build), show ? 0 : 1), NewInfo(newInfo),
          NewVersionURL(newVersionURL)
    {}

    const QStringList NewInfo;
    const QString NewVersionURL;
};

// One version check (MakerFileCheck): fetches the version file, reads it and the silenced build from
// `ConfigFile`, and posts a CheckVerDoneEvent.
class TCheckUpdate : public MakerFileCheck
{
    Q_OBJECT

public:
    explicit TCheckUpdate(QObject *receiver, QObject *parent = nullptr);

    QString ConfigFile;          // config.ini, for CheckVer "Build"
    bool Manual = false;         // asked for by the user
    QString VersionFileURL;      // where the version file lies
    QString DefaultDownloadPage; // when the file names none (or no web address)

    // The build and the version of the running program: the file version's fourth number, and all
    // four numbers dotted.
    static qint64 currentBuild();
    static QString currentVersion();

protected:
    QString fileURL() const override { return VersionFileURL; }
    bool postResult(const QString &text, QObject *receiver) override;
};
