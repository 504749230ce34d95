// vireo-cli search / resolve / get / sites: the search crawler and the address resolution without
// windows, with the site profiles in force (the built-in ones, replaced or extended by site files).

#include "clioutput.h"
#include "command.h"
#include "downloadtask.h"
#include "helpers.h"
#include "jobnaming.h"
#include "pageresolution.h"
#include "parseurl.h"
#include "siteprofile.h"
#include "siteprofileset.h"
#include "terminaltext.h"
#include "websites.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

// Printed as the error when resolution ends without a media address.
const char *const kNoDownloadURL = "Can not get download URL.";

// A status line: stderr in plain mode (see CliOutput).
void printErr(const QString &text)
{
    CliOutput::status(text);
}

// One field of a result line: tabs and line breaks would break the line's columns, and the text comes
// from a web page.
QString field(const QString &text)
{
    return TerminalText(text);
}

// Reads the site files and puts them in force; every file refused is reported as an error. Returns the
// set in force.
std::shared_ptr<const TSiteProfileSet> loadSiteFiles()
{
    // Each call reads the site files again from the SiteProfileFolders folders and replaces the
    // set in force.
    InstallSiteProfiles(TSiteProfileSet::load(SiteProfileFolders()));
    const auto set = SiteProfilesInForce();
    // Refused files are only reported. The set is still returned, so commands go on with the
    // profiles that did load.
    for (const TSiteProfileRefusal &r : set->refusals())
        CliOutput::error(QStringLiteral("vireo-cli: site file ") + r.message);
    return set;
}

// Ctrl-C during a search: the signal handler only writes to a pipe; the event loop reads it and aborts
// the run as the Cancel button does. A second Ctrl-C ends the program at once.
int g_interruptPipe[2] = {-1, -1};

// The write's result is not checked. The pipe is non-blocking, so a full pipe makes the write fail
// rather than wait inside the handler.
extern "C" void onInterruptSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_interruptPipe[1], &byte, 1);
    std::signal(SIGINT, SIG_DFL);
}

class InterruptWatch
{
public:
    explicit InterruptWatch(std::function<void()> onInterrupt)
    {
        // If the pipe cannot be made, no notifier or handler is installed and Ctrl-C keeps its
        // default action.
        if (::pipe2(g_interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier = new QSocketNotifier(g_interruptPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, [onInterrupt] {
            char buf[16];
            // The pipe is non-blocking, so this loop drains every pending byte and stops once the
            // pipe is empty. Several quick signals therefore lead to one callback.
            while (::read(g_interruptPipe[0], buf, sizeof buf) > 0) {
            }
            onInterrupt();
        });
        // The handler is installed last, after the pipe and the notifier exist.
        std::signal(SIGINT, &onInterruptSignal);
    }
    ~InterruptWatch()
    {
        // The default action is restored before the pipe closes, so the handler cannot write to a
        // closed descriptor.
        std::signal(SIGINT, SIG_DFL);
        delete m_notifier;
        for (int &fd : g_interruptPipe) {
            if (fd >= 0)
                ::close(fd);
            // Resetting to -1 makes a later InterruptWatch start from the same state and stops a
            // descriptor from being closed twice.
            fd = -1;
        }
    }
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

private:
    QSocketNotifier *m_notifier = nullptr;
};

// Command-line mistakes exit with 2, with the message prefixed by the command's name.
int usageError(const char *command, const QString &message)
{
    CliOutput::error(QStringLiteral("vireo-cli %1: %2").arg(QLatin1String(command), message));
    return 2;
}

// The names of the sites that can be searched, for messages.
QString searchableNames(const TSiteProfileSet &set)
{
    QStringList names;
    // Lists only profiles that have a search pattern, lowercased and in the set's order.
    for (const TSiteProfilePtr &p : set.profiles())
        if (!p->searchPattern.isEmpty())
            names << p->name.toLower();
    return names.join(QStringLiteral(", "));
}

int runSearch(const QStringList &args)
{
    QStringList positional;
    // Five result pages by default; 0 is also accepted.
    int pages = 5;
    bool highDefinition = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--hd")) {
            highDefinition = true;
        } else if (a == QLatin1String("--pages")) {
            bool ok = false;
            // A trailing --pages with no value leaves ok false and is refused like a bad number.
            pages = i + 1 < args.size() ? args[++i].toInt(&ok) : 0;
            if (!ok || pages < 0)
                return usageError("search", QStringLiteral("--pages needs a whole number of 0 or more"));
        } else if (a.startsWith(QLatin1String("--"))) {
            // Any other "--" argument is refused. Everything else is positional, so the keyword
            // must arrive as a single argument.
            return usageError("search", QStringLiteral("unknown option '%1'").arg(a));
        } else {
            positional << a;
        }
    }
    if (positional.size() != 2)
        return usageError("search",
                          QStringLiteral("usage: vireo-cli search SITE KEYWORD [--pages N] [--hd]"));
    const auto sites = loadSiteFiles();
    const TSiteProfilePtr site = sites->byName(positional[0]);
    // A site that is found but has no search pattern is refused as unknown. The message lists the
    // sites that can be searched.
    if (!site || site->searchPattern.isEmpty())
        return usageError(
            "search", QStringLiteral("unknown site '%1' (%2)").arg(positional[0], searchableNames(*sites)));
    // --hd is accepted only when the profile has a high definition suffix.
    if (highDefinition && site->highDefinitionSuffix.isEmpty())
        return usageError("search",
                          QStringLiteral("--hd applies to a site with a high definition search only"));

    const TSiteProfile &profile = *site;
    // The keyword is trimmed, then passed through SiteKeyWord before it is put into the first
    // search address.
    const QString keyWord = SiteKeyWord(profile, positional[1].trimmed());

    TParseURL crawler;
    crawler.setSiteProfile(site);
    crawler.setKeyWord(keyWord);
    crawler.setSearchURL(FirstSearchURL(profile, keyWord, highDefinition));
    crawler.setPageCount(pages);

    // These flags are shared between the callbacks and the exit-code decision made after the loop.
    std::atomic<bool> matched{false}, failed{false};
    crawler.OnParse = [](TParseURL *, int page) { printErr(QStringLiteral("Parse page %1...").arg(page)); };
    // An empty description becomes "N/A" in the plain line only, and only the plain line is
    // cleaned for the terminal. The JSON object keeps the texts as they were read.
    crawler.OnParseMatch = [&matched](TParseURL *, const TParseData &d) {
        matched.store(true);
        const QString line =
            QStringList{field(d.Title),
                        d.Description.isEmpty() ? QStringLiteral("N/A") : field(d.Description),
                        field(d.PlayURL), field(d.DownloadURL)}
                .join(QLatin1Char('\t'));
        CliOutput::result(line, "result",
                          {{QStringLiteral("title"), d.Title},
                           {QStringLiteral("description"), d.Description},
                           {QStringLiteral("playURL"), d.PlayURL},
                           {QStringLiteral("downloadURL"), d.DownloadURL}});
    };
    // Error types 1 and 2 get a message; any other type only marks the run as failed. Every
    // failure aborts the crawler.
    crawler.OnGetFail = [&failed](TParseURL *sender) {
        failed.store(true);
        if (sender->ErrorType() == 1)
            CliOutput::error(
                QStringLiteral("Get search result failure, please check your network connection."));
        else if (sender->ErrorType() == 2)
            CliOutput::error(QStringLiteral("Can not parse search result."));
        sender->Abort();
    };
    // Runs when the crawl ends and always quits the event loop with 0. The exit code is decided
    // after exec returns.
    crawler.OnAfterParse = [&failed](TParseURL *sender) {
        const QString error = sender->LastRunError();
        if (!error.isEmpty()) {
            failed.store(true);
            CliOutput::error(QStringLiteral("vireo-cli search: %1").arg(error));
        }
        printErr(sender->Aborted() ? QStringLiteral("Aborted") : QStringLiteral("Search Done"));
        QCoreApplication::exit(0);
    };

    // Ctrl-C does not wait for the aborted run's remaining pages: the crawler is stopped at once.
    bool interrupted = false;
    // Does nothing when the crawler is idle or already interrupted. Otherwise it aborts, calls
    // Stop, and quits the loop without waiting for OnAfterParse.
    InterruptWatch interrupt([&crawler, &interrupted] {
        if (!crawler.Busy() || interrupted)
            return;
        interrupted = true;
        crawler.Abort();
        printErr(QStringLiteral("Aborting..."));
        crawler.Stop();
        printErr(QStringLiteral("Aborted"));
        QCoreApplication::exit(0);
    });
    // An exception thrown by Start becomes exit code 1.
    try {
        crawler.Start();
    } catch (const std::exception &e) {
        CliOutput::error(QStringLiteral("vireo-cli search: %1").arg(QString::fromLocal8Bit(e.what())));
        return 1;
    }
    // If the crawler is no longer busy after Start, the event loop is skipped.
    if (crawler.Busy())
        QCoreApplication::exec();
    // Ctrl-C exits with 128 + SIGINT, which is 130 on Linux, the code a shell reports for that
    // signal.
    if (interrupted)
        return 128 + SIGINT;
    // Exit 0 when anything matched or nothing failed. It is 1 only for a failed run with no match
    // at all.
    return matched.load() || !failed.load() ? 0 : 1;
}

// The page-address flow without its dialog: the scheme test, site detection and resolution (by the
// site's rules, else by the page's own markup). An empty media address (after printing why) when none
// was found.
TPageResolution resolvePage(const char *command, const QString &pageURL)
{
    // The site files are read again so resolution uses the same profiles as search and sites.
    loadSiteFiles();
    TParseURL resolver;
    const TPageResolution r = ResolvePageURL(resolver, pageURL);
    // A transport error prints its own message and skips the generic one. NotFound, and any status
    // this switch does not list, gets kNoDownloadURL.
    switch (r.status) {
    case TPageResolution::Found:
        if (!r.title.isEmpty())
            printErr(QStringLiteral("Title: %1").arg(r.title));
        return r;
    case TPageResolution::TransportError:
        CliOutput::error(QStringLiteral("vireo-cli %1: %2").arg(QLatin1String(command), r.error));
        return r;
    case TPageResolution::NotFound:
        break;
    }
    CliOutput::error(QString::fromLatin1(kNoDownloadURL));
    return r;
}

int runResolve(const QStringList &args)
{
    if (args.size() != 1)
        return usageError("resolve", QStringLiteral("usage: vireo-cli resolve PAGEURL"));
    const TPageResolution r = resolvePage("resolve", args.first());
    // An empty media address means resolvePage has already printed why.
    if (r.mediaURL.isEmpty())
        return 1;
    QJsonObject object{{QStringLiteral("pageURL"), args.first()}, {QStringLiteral("mediaURL"), r.mediaURL}};
    if (!r.title.isEmpty())
        object.insert(QStringLiteral("title"), r.title);
    // The plain line carries the media address only. The JSON object adds the page address and,
    // when known, the title.
    CliOutput::result(field(r.mediaURL), "result", object);
    return 0;
}

int runGet(const QStringList &args)
{
    QString pageURL, dir;
    // "Automatic" is the default and is resolved once the media address is known.
    QString name = QStringLiteral("Automatic");
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        // A trailing --dir or --name without a value falls through to the "--" branch and prints
        // the usage.
        if (a == QLatin1String("--dir") && hasValue)
            dir = args[++i];
        else if (a == QLatin1String("--name") && hasValue)
            name = args[++i];
        else if (a.startsWith(QLatin1String("--")) || !pageURL.isEmpty())
            return usageError("get",
                              QStringLiteral("usage: vireo-cli get PAGEURL [--dir DIR] [--name NAME]"));
        else
            pageURL = a;
    }
    if (pageURL.isEmpty())
        return usageError("get", QStringLiteral("usage: vireo-cli get PAGEURL [--dir DIR] [--name NAME]"));
    if (dir.isEmpty())
        dir = QDir::currentPath();
    if (!QFileInfo(dir).isDir())
        return usageError("get", QStringLiteral("no such folder: %1").arg(dir));

    const TPageResolution resolved = resolvePage("get", pageURL);
    const QString media = resolved.mediaURL;
    if (media.isEmpty())
        return 1;
    printErr(QStringLiteral("Download URL: %1").arg(media));

    // As the new-download dialog confirmed with this name; "Automatic" names the file after the address,
    // or after the page's title when the address gives no name.
    if (name == QLatin1String("Automatic")) {
        // When the media address has no file name in it, URLToFileName gives an empty text and the
        // page title is used instead.
        name = URLToFileName(media);
        if (name.isEmpty())
            name = resolved.title;
    }
    // The file name, extension and site kind all come from NameDownJob, as the download dialog
    // would give them.
    const TJobNaming naming = NameDownJob(name, media);
    TConsoleDownload task;
    task.URL = media;
    task.SaveDir = dir;
    task.FileName = naming.FileName;
    task.FileExt = naming.FileExt;
    task.SiteKind = naming.SiteKind;
    return RunConsoleDownload(task);
}

// The profiles in force, one line each: name, what they serve, where they come from. Refused files are
// reported as errors and make the exit code 1.
int runSites(const QStringList &args)
{
    // sites takes no arguments at all.
    if (!args.isEmpty())
        return usageError("sites", QStringLiteral("usage: vireo-cli sites"));
    const auto set = loadSiteFiles();
    // Each profile gives one plain line with its name, "search", "resolve" or both (or "-"), and
    // its origin. For example, a profile with only a download pattern shows "resolve".
    for (const TSiteProfilePtr &p : set->profiles()) {
        QStringList serves;
        if (!p->searchPattern.isEmpty())
            serves << QStringLiteral("search");
        if (!p->downloadPattern.isEmpty())
            serves << QStringLiteral("resolve");
        QJsonArray words;
        for (const QString &w : p->detectWords)
            words.append(w);
        // In JSON, builtIn is true when the profile carries a site value, and detect lists its
        // detection words.
        CliOutput::result(QStringList{field(p->name),
                                      serves.isEmpty() ? QStringLiteral("-") : serves.join(QLatin1Char(',')),
                                      field(p->origin)}
                              .join(QLatin1Char('\t')),
                          "site",
                          {{QStringLiteral("name"), p->name},
                           {QStringLiteral("search"), !p->searchPattern.isEmpty()},
                           {QStringLiteral("resolve"), !p->downloadPattern.isEmpty()},
                           {QStringLiteral("origin"), p->origin},
                           {QStringLiteral("builtIn"), p->site.has_value()},
                           {QStringLiteral("detect"), words}});
    }
    // Exit 1 when any site file was refused, even though every loaded profile was listed.
    return set->refusals().empty() ? 0 : 1;
}

// Each CliCommandRegistration is a namespace-scope object, built during static initialisation from
// a name, an argument synopsis, a help text and an entry point.
const CliCommandRegistration sitesCommand(
    {"sites", "",
     "List the site profiles in force (name, search/resolve, built-in or the file it came from); "
     "site files are read from sites/ beside the program and in the per-user data folder",
     &runSites});

const CliCommandRegistration
    searchCommand({"search", "SITE KEYWORD [--pages N] [--hd]",
                   "Search google, youtube, tudou, myvideo, metacafe or a site a site file adds; one "
                   "line per result: title, description, play and media address",
                   &runSearch});
const CliCommandRegistration resolveCommand({"resolve", "PAGEURL", "Print the media address of a video page",
                                             &runResolve});
const CliCommandRegistration
    getCommand({"get", "PAGEURL [--dir DIR] [--name NAME]",
                "Resolve a video page and download its media file into DIR (default: "
                "the current folder)",
                &runGet});

} // namespace
