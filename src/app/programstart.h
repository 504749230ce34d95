#pragma once

class QApplication;

// The application-wide settings of a run (RunProgram applies them after the single-instance guard): the
// program lives on with no window shown (tray); window titles stay exactly as each window sets them.
void PrepareApplication();

// The program's start: takes the single-instance guard for the whole run (a second copy says so in a
// message box titled with the program's title and ends without a window and without touching a
// file), prepares the application, creates the main window and runs the event loop until the exit
// path has run. A termination signal takes the exit path. From a termination signal, or from the end
// of the event loop, the process ends within 30 seconds even if the rest of the exit hangs (SIGALRM).
// Returns the process's exit code.
int RunProgram(QApplication &app);

// The program's title, and the message a second copy shows.
inline constexpr const char *kApplicationTitle = "Vireo Video Download";
inline constexpr const char *kAlreadyRunningText = "Vireo Zovira Download is running!";
