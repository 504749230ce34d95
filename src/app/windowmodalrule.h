#pragma once

// The program's rule for modal windows: every dialog and message box is modal to its owner window
// only, never to the whole program, so the drop window and the other top-level windows stay usable
// while one is open.
//
// InstallWindowModalRule() installs an application-wide event filter (once; later calls do nothing).
// Whenever a top-level widget is about to be shown application-modal (QDialog::exec(), the static
// QMessageBox functions, setWindowModality(Qt::ApplicationModal)), the filter makes it window-modal
// instead: it blocks its owner (its parent window and that window's owners), and a window without an
// owner blocks nothing while its own event loop runs. A dialog therefore needs nothing of its own.
//
// User-interface thread only; needs a QApplication.
void InstallWindowModalRule();
