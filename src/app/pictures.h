#pragma once

#include <QIcon>
#include <QList>

// The program's own pictures, drawn with QPainter at whatever size and device-pixel ratio they are
// asked for, so they stay sharp at 1x and 2x. Nothing here is loaded from files.
namespace Pictures {

// Toolbar and menu images (the image list il2).
enum class Tool {
    NewDownload,
    Preview,
    Download,
    Start,
    Pause,
    Stop,
    Remove,
    RemoveAll,
    Convert,
    Options,
    Bug,
    Exit,
    Help,
};
QIcon tool(Tool which);

// Frames of the tray animation (the image list il1); frame 0 is the resting icon, also the window
// icon.
int trayFrameCount();
QIcon trayFrame(int index);

// Row state images shared by the download and conversion lists (the image list il3):
// 1 downloading, 2 idle / stopped / paused, 3 failed, 4 finished, 5 waiting, 6 converting.
// Index 0 and anything out of range give an empty icon.
enum StateImage {
    StateNone = 0,
    StateDownloading = 1,
    StateIdle = 2,
    StateFailed = 3,
    StateDone = 4,
    StateWaiting = 5,
    StateConverting = 6
};
QIcon stateImage(int index);

} // namespace Pictures
