// The program's rule for modal windows: a dialog or message box blocks its owner only, so another
// top-level window (the drop window) still takes drops while it is open.
#include "guitestsupport.h"
#include "platformdrop.h"

#include "windowmodalrule.h"

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// A small window of its own that takes drops, like the drop window.
class DropCounter : public QWidget
{
public:
    DropCounter() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    {
        setAcceptDrops(true);
        resize(32, 32);
    }
    int drops = 0;

protected:
    void dragEnterEvent(QDragEnterEvent *e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent *e) override
    {
        ++drops;
        e->acceptProposedAction();
    }
};

struct Observation
{
    bool modalShown = false;
    Qt::WindowModality modality = Qt::NonModal;
    bool ownerBlocked = false;
    bool otherBlocked = true;
    bool dropTaken = false;
};

class WindowModalRuleTest : public ProgramFolderTest
{
protected:
    // Runs `open` (which opens a modal window and waits in it); while that window is up, looks at who
    // is blocked, drops an address on `other` and closes the modal window.
    Observation observeWhileOpen(QWidget *owner, QWidget *other, const std::function<void()> &open)
    {
        Observation seen;
        QTimer::singleShot(0, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            seen.modalShown = modal != nullptr;
            if (!modal)
                return;
            seen.modality = modal->windowModality();
            seen.ownerBlocked = owner && IsBlockedByModalWindow(owner);
            seen.otherBlocked = IsBlockedByModalWindow(other);
            std::unique_ptr<QMimeData> data(UriListData("http://example.com/watch\r\n"));
            seen.dropTaken = PlatformDrop(other, QPoint(5, 5), data.get());
            modal->close();
        });
        open();
        return seen;
    }
};

} // namespace

TEST_F(WindowModalRuleTest, MessageBoxOfTheMainWindowBlocksOnlyIt)
{
    auto w = makeWindow(); // the main window installs the rule
    showAndSettle(*w);
    DropCounter other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    const Observation seen = observeWhileOpen(w.get(), &other, [&] {
        QMessageBox::information(w.get(), QStringLiteral("Information"), QStringLiteral("text"));
    });
    EXPECT_TRUE(seen.modalShown);
    EXPECT_EQ(seen.modality, Qt::WindowModal);
    EXPECT_TRUE(seen.ownerBlocked);
    EXPECT_FALSE(seen.otherBlocked);
    EXPECT_TRUE(seen.dropTaken);
    EXPECT_EQ(other.drops, 1);
}

TEST_F(WindowModalRuleTest, EveryWayOfOpeningADialogModallyIsCovered)
{
    InstallWindowModalRule();
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    DropCounter other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    // A dialog that has been shown modally once already keeps nothing of that showing.
    QDialog reused(&owner);
    QTimer::singleShot(0, &reused, &QDialog::reject);
    reused.exec();

    struct Case
    {
        const char *name;
        bool owned;
        std::function<void(QWidget *)> open;
    };
    const QList<Case> cases = {
        {"exec of a dialog", true, [](QWidget *o) { QDialog(o).exec(); }},
        {"second exec of a dialog", true, [&](QWidget *) { reused.exec(); }},
        {"static message box", true,
         [](QWidget *o) { QMessageBox::critical(o, QString(), QStringLiteral("x")); }},
        {"application-modal window shown", true,
         [](QWidget *o) {
             QDialog d(o);
             d.setWindowModality(Qt::ApplicationModal);
             d.show();
             QEventLoop loop;
             QObject::connect(&d, &QDialog::finished, &loop, &QEventLoop::quit);
             loop.exec();
         }},
        {"message box without owner", false,
         [](QWidget *) { QMessageBox::warning(nullptr, QString(), QStringLiteral("x")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = other.drops;
        const Observation seen =
            observeWhileOpen(c.owned ? &owner : nullptr, &other, [&] { c.open(&owner); });
        EXPECT_TRUE(seen.modalShown);
        EXPECT_EQ(seen.modality, Qt::WindowModal);
        EXPECT_EQ(seen.ownerBlocked, c.owned);
        EXPECT_FALSE(seen.otherBlocked);
        EXPECT_TRUE(seen.dropTaken);
        EXPECT_EQ(other.drops, before + 1);
        EXPECT_FALSE(IsBlockedByModalWindow(&owner)); // nothing stays blocked afterwards
    }
}
