#pragma once

class QApplication;

// The application-wide settings of a run (RunProgram applies them after the single-instance guard): the
// program lives on with no window shown (tray); window titles stay exactly as each window sets them.
void PrepareApplication();

// The program's start: takes the single-instance guard for the whole run (a second copy says so in a
// message box and ends without a window and without touching a file), prepares the application,
// creates the main window and runs the event loop until the exit path has run. Returns the process's
// exit code.
int RunProgram(QApplication &app);

// The message a second copy shows.
inline constexpr const char *kAlreadyRunningText = "Vireo Zovira Download is running!";
