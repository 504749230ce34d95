#include "programstart.h"

#include "helpers.h"
#include "singleinstance.h"
#include "siteprofileset.h"
#include "terminationsignals.h"
#include "tfrm_main.h"

#include <QApplication>
#include <QMessageBox>

#include <memory>

#include <unistd.h>

namespace {

// Starts the deadline of the exit; one already running keeps its end. Once it has passed, the default
// action of SIGALRM ends the process even if something in the exit path never returns.
void armExitDeadline()
{
    const unsigned left = ::alarm(0);
    ::alarm(left > 0 ? left : TerminationSignals::ExitDeadlineSeconds);
}

} // namespace

void PrepareApplication()
{
    // No application display name: on X, Qt appends it to every window's title ("Drag Zovira Download
    // — Vireo Video Download"), and the windows' titles must stand as they are. The main window's own
    // title names the program in the task bar.
    // The window is hidden, not closed, while the program sits in the tray; only the exit path ends it.
    QApplication::setQuitOnLastWindowClosed(false);
}

int RunProgram(QApplication &app)
{
    SingleInstanceGuard guard;
    if (!guard.tryAcquire()) {
        QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kApplicationTitle),
                        QString::fromLatin1(kAlreadyRunningText), QMessageBox::Ok);
        box.exec();
        return 0;
    }

    PrepareApplication();
    // Site files replace or add site profiles for the whole run. A refused file is reported here and
    // by `vireo-cli sites`; the profile in force before it stays.
    InstallSiteProfiles(TSiteProfileSet::load(SiteProfileFolders()));
    for (const TSiteProfileRefusal &refusal : SiteProfilesInForce()->refusals())
        qWarning("vireo: site file %s", qPrintable(refusal.message));

    auto window = std::make_unique<TFrm_main>(QCoreApplication::arguments());
    QObject::connect(window.get(), &TFrm_main::exitCompleted, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, window.get(), [&window] {
        armExitDeadline();
        window->ExitWithoutAsking();
    });
    window->Frm_newdown(); // the new-download dialog lives for the whole run
    window->show();
    const int code = app.exec();
    armExitDeadline(); // whichever way the loop ended, saving and stopping the work has an end too
    // A page fetch still waiting for a slow site on some thread ends now instead of holding the exit.
    SetPageFetchesCancelled(true);
    window.reset();                 // destruction saves the keywords, the settings and the window placement
    SetPageFetchesCancelled(false); // the process may go on and run the program again
    ::alarm(0);
    return code;
}
