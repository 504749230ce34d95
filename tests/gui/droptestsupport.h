#pragma once

#include "guitestsupport.h"
#include "tfrmdrag.h"
#include "windowmessage.h"

#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

// A stand-in for the main window as the drop window sees it: records every WM_DRAGDOWNLOAD with the
// drop window's DroppedText at that moment, and every other request of the drop window. A flow ends
// at once (as a flow that fails at its first check does) unless `holdFlows` is set; then the test
// ends it with endFlow(). `ownFlowRunning` stands for a flow the main window started itself (its
// New Download): the drop window is told so through mainFlowRunning.
class MainStandIn : public QWidget
{
public:
    struct Message
    {
        qintptr wParam;
        QString droppedText;
    };

    MainStandIn();

    TFrmDragLinks links();
    // Ends the running flow, as the main window's pageFlowEnded() does.
    void endFlow();

    QPointer<TFrmDrag> drag;
    bool holdFlows = false;
    bool ownFlowRunning = false;
    QList<Message> messages;
    QStringList pageAddresses() const; // DroppedText of each WM_DRAGDOWNLOAD 0, in order
    int restoreCalls = 0;
    int exitCalls = 0;
    QList<QWidget *> aboutOwners;
    QStringList converted;
    bool librariesLoad = true;
    QString librariesError = QStringLiteral("Cannot load the codec libraries.");
    QString configFile;

protected:
    void customEvent(QEvent *event) override;
};

// A drop window over a MainStandIn, shown and settled.
class DropWindowFixture : public ProgramFolderTest
{
protected:
    void TearDown() override;
    // Makes and shows the drop window (the socket stays closed unless asked for).
    TFrmDrag *makeDrag(bool listen = false);
    // Lets queued work run (drops end before their flow starts).
    static void settle();
    // Shows the main stand-in, active, with the keyboard focus in an edit of its own.
    QWidget *focusedEditInMain();
    // Drops `data` (taken over) on the drop window's panel as the window system would; returns
    // whether the drop was accepted.
    bool dropOnPanel(QMimeData *data, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The text of the drop window's balloon, if one shows.
    QString balloonText() const;

    std::unique_ptr<MainStandIn> main;
    std::unique_ptr<TFrmDrag> drag;
};
