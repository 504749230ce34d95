#pragma once

class QApplication;

// The program's start: takes the single-instance guard for the whole run (a second copy says so in a
// message box and ends without a window and without touching a file), sets the application title,
// creates the main window and runs the event loop until the exit path has run. Returns the process's
// exit code.
int RunProgram(QApplication &app);

// The message a second copy shows.
inline constexpr const char *kAlreadyRunningText = "Vireo Zovira Download is running!";
