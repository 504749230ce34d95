#pragma once

#include <QString>

#include <atomic>
#include <stdexcept>

// Shared text, file and web helpers. None keeps state between calls; all may run on any thread.
// Positions are counted from 1.

// A transport failure (no connection, unknown host, TLS error ...) of GetPageText or GetPageBody.
class HttpTransportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// "" stays ""; otherwise the folder with one trailing path separator.
QString IncludeBackslash(const QString &folder);

// The first eleven words of a fixed file-version block.
struct TFileVersionInfo
{
    quint32 dwSignature = 0;
    quint32 dwStrucVersion = 0;
    quint32 dwFileVersionMS = 0; // major << 16 | minor
    quint32 dwFileVersionLS = 0; // release << 16 | build
    quint32 dwProductVersionMS = 0;
    quint32 dwProductVersionLS = 0;
    quint32 dwFileFlagsMask = 0;
    quint32 dwFileFlags = 0;
    quint32 dwFileOS = 0;
    quint32 dwFileType = 0;
    quint32 dwFileSubtype = 0;
};

// Fills `info` with the program's compiled version when `fileName` is the running executable (or
// empty); leaves it as passed for any other file, which carries no version data here. Returns whether
// it was filled.
bool ReadFileVersion(const QString &fileName, TFileVersionInfo &info);
// The compiled version as "major.minor.release.build".
QString ProgramVersionString();

// True when the machine has a network interface that is up, other than the loopback.
bool IsOnline();

// The path with every component as the file system names it; empty when a component does not exist.
// A path without separator, or whose only separator is the first character, is returned unchanged.
QString GetLongPath(const QString &path);

// The temporary folder in its long form, with trailing separator.
QString GetTempDir();

// n random letters from "a" to "z"; empty for n <= 0.
QString RandomName(int n);

// Removes a file or folder: to the desktop trash when `toRecycleBin`, for good otherwise. False when
// nothing exists at the path, when it is a file in use whose name ends in a three-character extension
// after the path's first full stop, or when the removal fails; a file that no trash can take (a
// removable or network drive without one) is then kept, never deleted instead.
bool RemoveFile(const QString &path, bool toRecycleBin);

// True when the file exists and cannot be opened for reading and writing, or another open descriptor
// holds an exclusive lock on it (the transfers lock their partial files that way).
bool IsFileInUse(const QString &fileName);

// Blocking page fetchers over libcurl. All honour http_proxy/https_proxy/no_proxy and verify TLS
// certificates, and every one ends: it gives up when nothing arrives for the stall time
// (SetPageFetchStallTimeout), when the whole fetch takes longer than the deadline (SetPageFetchDeadline),
// or within a tenth of a second of `cancel` (or the process-wide cancellation) being set. Each of those
// ends counts as a transport failure. `cancel` may be null; it is read, never written, from the fetching
// thread, and may be set from any thread.
//
// GetPageText: the page decoded by its Content-Type charset (UTF-8 when none; the labels browsers read
//   as another charset are read so: gb2312 and gbk as GB18030, iso-8859-1, latin1 and us-ascii as
//   windows-1252), whatever the status. Follows redirections. Throws HttpTransportError on a transport
//   failure.
QString GetPageText(const QString &url, const std::atomic<bool> *cancel = nullptr);
// GetPageBody: an HTTP/1.0 GET following up to five redirections; on status 200 the body as text up
//   to its first zero byte, for any other status "". Throws HttpTransportError on a transport failure.
QString GetPageBody(const QString &url, const std::atomic<bool> *cancel = nullptr);
// GetInternetText: agent "zoroduvu 0.4b", caches bypassed, the whole body (zero bytes included)
//   whatever the status; "" when the address cannot be opened or the fetch does not end well. Never
//   throws.
QString GetInternetText(const QString &url, const std::atomic<bool> *cancel = nullptr);

// Seconds without a received byte after which a page fetch gives up as a transport failure
// (default 60). Connecting gives up after the same time.
void SetPageFetchStallTimeout(int seconds);
// Seconds one page fetch may take in all, however steadily its bytes come (default 120; 0 or less
// restores the default; more than MaxPageFetchSeconds is taken as MaxPageFetchSeconds).
void SetPageFetchDeadline(int seconds);
// The longest deadline or stall time libcurl takes (it counts them in milliseconds in an int): about
// 24.8 days.
constexpr int MaxPageFetchSeconds = 2147483647 / 1000;
int PageFetchDeadline();
// Cancels every page fetch of the process, running or started later, while `cancelled` is true. The
// program's exit sets it, so that no thread waiting for a site holds the exit.
void SetPageFetchesCancelled(bool cancelled);
bool PageFetchesCancelled();

// The text without control characters: C0 (U+0000-U+001F), DEL and C1 (U+0080-U+009F).
QString RemoveControlCharacters(const QString &text);

// The longest file name, in UTF-8 bytes, that a download task may have: its longest file beside it,
// name + ".bkd.Status", must fit the file system's 255 bytes.
constexpr int MaxTaskFileNameBytes = 255 - 11;

// `name` cut at a character boundary so that its UTF-8 form takes at most `maxBytes` bytes, keeping its
// extension (from the last full stop, when that part is at most 16 bytes); a name that fits is returned
// unchanged.
QString FitFileName(const QString &name, int maxBytes = MaxTaskFileNameBytes);

// Removes \ / : * ? " < > | - ( ) . from the text, then leading and trailing blanks and control
// characters.
QString CleanFileName(const QString &text);

// False when the trimmed text is empty or the text holds any of \ / : * ? " < > | ( ).
bool IsValidFileName(const QString &text);

// Position (from 1) of the last occurrence of `sub` in `text`, overlapping occurrences included; 0
// when there is none.
int LastPos(const QString &sub, const QString &text);

// A file name from a media address: the last path segment without its query; a segment ending in a
// single ".flv" loses it; a segment without extension, or no "/" at all, gives "".
QString URLToFileName(const QString &url);
