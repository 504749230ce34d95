#include "droptestsupport.h"

#include "balloonhint.h"
#include "platformdrop.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

MainStandIn::MainStandIn()
{
    setObjectName(QStringLiteral("MainStandIn"));
    resize(300, 200);
}

TFrmDragLinks MainStandIn::links()
{
    TFrmDragLinks links;
    links.mainWindow = this;
    links.mainFlowRunning = [this] { return ownFlowRunning; };
    links.restoreFromTray = [this] {
        ++restoreCalls;
        showNormal();
    };
    links.exitProgram = [this] { ++exitCalls; };
    links.showAbout = [this](QWidget *owner) { aboutOwners << owner; };
    links.loadCodecLibraries = [this](QString &error) {
        error = librariesLoad ? QString() : librariesError;
        return librariesLoad;
    };
    links.addConvertFile = [this](const QString &path) { converted << path; };
    links.configFile = configFile;
    // Off by default, so tests do not open the shared default socket; makeDrag sets it from its
    // argument.
    links.listenForRequests = false;
    return links;
}

void MainStandIn::endFlow()
{
    if (drag)
        drag->pageFlowEnded();
}

QStringList MainStandIn::pageAddresses() const
{
    QStringList addresses;
    for (const Message &m : messages)
        if (m.wParam == 0)
            addresses << m.droppedText;
    return addresses;
}

void MainStandIn::customEvent(QEvent *event)
{
    const auto *message = dynamic_cast<WindowMessageEvent *>(event);
    if (!message || message->message() != WindowMessage::WM_DRAGDOWNLOAD)
        return;
    // The dropped text is read when the message arrives; drag is a QPointer, so it is null once
    // the drop window is gone.
    messages << Message{message->wParam(), drag ? drag->droppedText() : QString()};
    if (!holdFlows)
        endFlow();
}

void DropWindowFixture::TearDown()
{
    drag.reset();
    main.reset();
    ProgramFolderTest::TearDown();
}

TFrmDrag *DropWindowFixture::makeDrag(bool listen)
{
    if (!main) {
        main = std::make_unique<MainStandIn>();
        main->configFile = home() + QStringLiteral("config.ini");
    }
    TFrmDragLinks links = main->links();
    links.listenForRequests = listen;
    drag = std::make_unique<TFrmDrag>(links);
    main->drag = drag.get();
    drag->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(drag.get()));
    return drag.get();
}

void DropWindowFixture::settle()
{
    // Five passes let chained queued work run, such as a drop followed by the flow it posts.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QWidget *DropWindowFixture::focusedEditInMain()
{
    if (!main)
        main = std::make_unique<MainStandIn>();
    auto *edit = new QLineEdit(main.get());
    main->show();
    edit->show();
    main->activateWindow();
    edit->setFocus();
    EXPECT_TRUE(QTest::qWaitForWindowActive(main.get()));
    return edit;
}

bool DropWindowFixture::dropOnPanel(QMimeData *data, Qt::KeyboardModifiers modifiers)
{
    // Ownership is taken here, so the data is deleted once the drop has been delivered.
    std::unique_ptr<QMimeData> owned(data);
    return PlatformDrop(drag.get(), QPoint(16, 16), owned.get(), modifiers);
}

QString DropWindowFixture::balloonText() const
{
    QWidget *balloon = drag->ah1->balloon();
    auto *text = balloon ? balloon->findChild<QLabel *>(QStringLiteral("balloonText")) : nullptr;
    return text ? text->text() : QString();
}
