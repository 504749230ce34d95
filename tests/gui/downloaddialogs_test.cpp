// The new-download and remove dialogs, driven as a user drives them: their layout, the closing checks
// of the new-download dialog, the clipboard rule, and what the remove dialog reports.
#include "guitestsupport.h"

#include "tfrm_del.h"
#include "tfrm_newdown.h"
#include "tntmycheckbox.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

// Helpers for the message boxes the dialogs put up as their children.
class DownloadDialogsTest : public ProgramFolderTest
{
protected:
    // The error box the dialog shows, if any.
    static QMessageBox *errorBox(QWidget *dialog)
    {
        // Only boxes parented to the given dialog are searched, and the first visible one is
        // returned.
        for (QMessageBox *box : dialog->findChildren<QMessageBox *>())
            if (box->isVisible())
                return box;
        return nullptr;
    }
    static void closeBox(QMessageBox *box)
    {
        // Clicks OK, then delivers pending deferred deletes, so a box scheduled for deletion is
        // gone before the next search.
        box->button(QMessageBox::Ok)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

TEST_F(DownloadDialogsTest, NewDownloadLayout)
{
    auto w = makeWindow();
    // Frm_newdown() returns the window's one instance, made when first asked for.
    TFrm_newdown *d = w->Frm_newdown();
    EXPECT_EQ(d, w->Frm_newdown()); // one instance
    EXPECT_EQ(d->parentWidget(), w.get());
    EXPECT_EQ(d->objectName(), QStringLiteral("Frm_newdown"));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("New download"));
    EXPECT_EQ(d->size(), QSize(395, 221));
    // Equal minimum and maximum sizes make the dialog fixed at 395 by 221.
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
    EXPECT_TRUE(d->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(d->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(d->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(d->btn_OK->text(), QStringLiteral("&Download"));
    EXPECT_EQ(d->btn_Cancel->text(), QStringLiteral("&Cancel"));
    EXPECT_EQ(d->btn_br->text(), QStringLiteral("..."));
    EXPECT_EQ(d->lbl_dir->text(), QStringLiteral("Save Dir:"));
    EXPECT_EQ(d->edt_url->geometry(), QRect(45, 21, 324, 22));
    EXPECT_EQ(d->btn_OK->geometry(), QRect(72, 176, 75, 25));

    // A flow that deleted the dialog gets a new one.
    delete d;
    TFrm_newdown *again = w->Frm_newdown();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->parentWidget(), w.get());
}

TEST_F(DownloadDialogsTest, NewDownloadChecksInOrderAndKeepsTheInput)
{
    const QString folder = home() + QStringLiteral("save");
    writeFile(QStringLiteral("plain.txt"), QStringLiteral("x"));
    const struct
    {
        const char *name;
        QString url, dir, file;
        const char *error; // "" when the dialog closes confirmed
    } cases[] = {
        {"empty everything: the address is checked first", "", "", "", "Invalid URL"},
        {"blank address", "   ", folder, "a", "Invalid URL"},
        {"no scheme", "www.example.com/a.flv", folder, "a", "Invalid URL"},
        {"other scheme", "ftp://example.com/a.flv", folder, "a", "Invalid URL"},
        {"scheme after other words", "see http://example.com/a.flv", folder, "a", ""},
        {"capitals", "HTTP://EXAMPLE.COM/A.FLV", folder, "a", ""},
        {"https", "https://example.com/a.flv", folder, "a", ""},
        {"empty folder", "http://example.com/a.flv", "", "a", "Invalid Folder"},
        {"relative folder", "http://example.com/a.flv", "save", "a", "Invalid Folder"},
        {"missing folder", "http://example.com/a.flv", folder + "/nope", "a", "Invalid Folder"},
        {"a file for a folder", "http://example.com/a.flv", home() + "plain.txt", "a", "Invalid Folder"},
        {"empty name", "http://example.com/a.flv", folder, "", "Invalid File Name"},
        {"blank name passes", "http://example.com/a.flv", folder, "  ", ""},
    };
    auto w = makeWindow();
    showAndSettle(*w);
    TFrm_newdown *d = w->Frm_newdown();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        TNewDownResult result;
        d->edt_url->setText(c.url);
        d->edt_dir->setText(c.dir);
        d->edt_file->setText(c.file);
        // Clearing the clipboard keeps the clipboard rule from changing the address field when the
        // dialog opens.
        QApplication::clipboard()->clear();
        // ask returns true when it starts a flow; the callback is meant to run once when the
        // dialog closes.
        ASSERT_TRUE(d->ask(w.get(), [&](const TNewDownResult &r) {
            ++calls;
            result = r;
        }));
        // The dialog is clicked only after it has been exposed on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
        EXPECT_EQ(d->windowModality(), Qt::WindowModal);
        QTest::mouseClick(d->btn_OK, Qt::LeftButton);
        if (*c.error) {
            QMessageBox *box = errorBox(d);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), QString::fromLatin1(c.error));
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Error"));
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(box->windowModality(), Qt::WindowModal);
            // After the box, the dialog stays open, calls nobody back, and keeps the three fields
            // as typed.
            closeBox(box);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(calls, 0);
            EXPECT_EQ(d->edt_url->text(), c.url);
            EXPECT_EQ(d->edt_dir->text(), c.dir);
            EXPECT_EQ(d->edt_file->text(), c.file);
            QTest::keyClick(d, Qt::Key_Escape); // closes at once, whatever the fields hold
            EXPECT_FALSE(d->isVisible());
            // Escape reports an unconfirmed result, which is the single callback for this case.
            EXPECT_EQ(calls, 1);
            EXPECT_FALSE(result.Confirmed);
        } else {
            EXPECT_EQ(errorBox(d), nullptr);
            EXPECT_FALSE(d->isVisible());
            ASSERT_EQ(calls, 1);
            EXPECT_TRUE(result.Confirmed);
            // The confirmed result carries the fields untrimmed; the blank-name case returns "  "
            // as it was typed.
            EXPECT_EQ(result.URL, c.url);
            EXPECT_EQ(result.Folder, c.dir);
            EXPECT_EQ(result.FileName, c.file);
            // lastResult keeps the confirmed address after the callback.
            EXPECT_EQ(d->lastResult().URL, c.url);
        }
    }
}

TEST_F(DownloadDialogsTest, NewDownloadCancelCloseBoxAndBusy)
{
    auto w = makeWindow();
    TFrm_newdown *d = w->Frm_newdown();
    int calls = 0;
    bool confirmed = true;
    const auto done = [&](const TNewDownResult &r) {
        ++calls;
        confirmed = r.Confirmed;
    };
    ASSERT_TRUE(d->ask(w.get(), done));
    // A second flow while it is open is turned away and never called back.
    int second = 0;
    EXPECT_FALSE(d->ask(w.get(), [&](const TNewDownResult &) { ++second; }));
    QTest::mouseClick(d->btn_Cancel, Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(confirmed);

    ASSERT_TRUE(d->ask(w.get(), done));
    d->close(); // the close box
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(second, 0);

    // A flow whose object is gone is not called back.
    auto *context = new QObject;
    int gone = 0;
    ASSERT_TRUE(d->ask(context, [&](const TNewDownResult &) { ++gone; }));
    delete context;
    d->close();
    EXPECT_EQ(gone, 0);

    // The program ending with the dialog open calls nobody back.
    ASSERT_TRUE(d->ask(w.get(), done));
    delete d;
    EXPECT_EQ(calls, 2);
}

TEST_F(DownloadDialogsTest, NewDownloadTakesAnAddressFromTheClipboard)
{
    const struct
    {
        const char *name;
        QString field, clipboard, expected;
    } cases[] = {
        {"capitals", "", "HTTP://EXAMPLE.COM/A.FLV", "HTTP://EXAMPLE.COM/A.FLV"},
        {"https", "", "https://example.com/b.flv", "https://example.com/b.flv"},
        {"blank field", "   ", "http://example.com/c.flv", "http://example.com/c.flv"},
        {"not an address", "", "ftp://example.com/a.flv", ""},
        {"words first", "", "see http://example.com/a.flv", ""},
        {"field kept", "http://kept/a.flv", "http://example.com/a.flv", "http://kept/a.flv"},
    };
    auto w = makeWindow();
    TFrm_newdown *d = w->Frm_newdown();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        d->edt_url->setText(c.field);
        QApplication::clipboard()->setText(c.clipboard);
        // A flow with no object and an empty callback is enough to show the dialog and apply the
        // clipboard rule.
        ASSERT_TRUE(d->ask(nullptr, {}));
        EXPECT_EQ(d->edt_url->text(), c.expected.isEmpty() ? c.field : c.expected);
        d->reject();
    }
    QApplication::clipboard()->clear();
}

TEST_F(DownloadDialogsTest, NewDownloadTranslatesAtItsFirstShowing)
{
    // The [Translation] keys name the dialog or one of its controls, with a caption or hint
    // suffix; [Message] holds the error texts.
    useLanguage(QStringLiteral("Test"),
                QStringLiteral("[Translation]\nFrm_newdown.caption=Neuer Download\n"
                               "Frm_newdown.lbl_url.caption=Adresse:\nFrm_newdown.btn_OK.caption=&Laden\n"
                               "Frm_newdown.btn_OK.hint=Jetzt laden\n"
                               "[Message]\nInvalidURL=Falsche Adresse\n"));
    auto w = makeWindow();
    TFrm_newdown *d = w->Frm_newdown();
    EXPECT_EQ(d->btn_OK->text(), QStringLiteral("&Download")); // not before it shows
    // The dialog is given the window's config by hand before it is asked.
    d->Config = w->config();
    d->edt_url->setText(QStringLiteral("nothing"));
    ASSERT_TRUE(d->ask(w.get(), {}));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Neuer Download"));
    EXPECT_EQ(d->lbl_url->text(), QStringLiteral("Adresse:"));
    EXPECT_EQ(d->btn_OK->text(), QStringLiteral("&Laden"));
    EXPECT_EQ(d->btn_OK->toolTip(), QStringLiteral("Jetzt laden"));
    // No key is given for btn_Cancel, so it keeps its English text.
    EXPECT_EQ(d->btn_Cancel->text(), QStringLiteral("&Cancel"));
    QTest::mouseClick(d->btn_OK, Qt::LeftButton);
    QMessageBox *box = errorBox(d);
    ASSERT_NE(box, nullptr);
    // The box text comes from the [Message] entry instead of "Invalid URL".
    EXPECT_EQ(box->text(), QStringLiteral("Falsche Adresse"));
    closeBox(box);
    d->reject();
}

TEST_F(DownloadDialogsTest, RemoveDialogReportsTheChoice)
{
    // Each case sets whether the checkbox is cleared and how the dialog is closed; any close other
    // than OK reports neither confirmation nor file removal.
    const struct
    {
        const char *name;
        bool untick;
        int close; // 0 OK, 1 Cancel, 2 close box, 3 Escape
        bool confirmed, removeFiles;
    } cases[] = {
        {"OK as it opens", false, 0, true, true}, {"OK with the box cleared", true, 0, true, false},
        {"Cancel", false, 1, false, false},       {"close box", false, 2, false, false},
        {"Escape", false, 3, false, false},
    };
    auto w = makeWindow();
    showAndSettle(*w);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog each round; the QPointer shows whether it has been deleted.
        auto *d = new TFrm_del(w.get());
        QPointer<TFrm_del> alive(d);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Remove Task"));
        EXPECT_EQ(d->size(), QSize(348, 186));
        EXPECT_EQ(d->lbl1->text(), QStringLiteral("The program will remove the task, are you sure\uFF1F"));
        EXPECT_TRUE(d->lbl1->wordWrap());
        EXPECT_EQ(d->chk1->text(), QStringLiteral("Remove downloaded files together."));
        EXPECT_TRUE(d->chk1->isChecked());
        EXPECT_EQ(d->btn1->text(), QStringLiteral("&OK"));
        EXPECT_EQ(d->btn2->text(), QStringLiteral("&Cancel"));
        int calls = 0;
        // The variables start opposite to the expected values, so a missing callback cannot pass
        // by chance.
        bool confirmed = !c.confirmed, removeFiles = !c.removeFiles;
        d->ask(w.get(), [&](const TFrm_del &r) {
            ++calls;
            confirmed = r.Confirmed;
            removeFiles = r.RemoveFiles;
        });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
        EXPECT_EQ(d->windowModality(), Qt::WindowModal);
        // The dialog's frame is centred on the window's frame, within 2 px in Manhattan distance.
        EXPECT_LE((d->frameGeometry().center() - w->frameGeometry().center()).manhattanLength(), 2);
        if (c.untick)
            QTest::mouseClick(d->chk1, Qt::LeftButton, {}, QPoint(6, d->chk1->height() / 2));
        switch (c.close) {
        case 0:
            QTest::mouseClick(d->btn1, Qt::LeftButton);
            break;
        case 1:
            QTest::mouseClick(d->btn2, Qt::LeftButton);
            break;
        case 2:
            d->close();
            break;
        default:
            QTest::keyClick(d, Qt::Key_Escape);
        }
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(confirmed, c.confirmed);
        EXPECT_EQ(removeFiles, c.removeFiles);
        // Delivering deferred deletes shows that the dialog is freed after its callback has run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull()); // freed after use
    }
}

TEST_F(DownloadDialogsTest, RemoveDialogTranslatesLabelsAndButtonsOnly)
{
    useLanguage(QStringLiteral("Test"), QStringLiteral("[Translation]\nFrm_del.caption=Aufgabe entfernen\n"
                                                       "Frm_del.lbl1.caption=Wirklich entfernen？\n"
                                                       "Frm_del.btn2.caption=&Abbrechen\n"
                                                       "Frm_del.chk1.caption=Dateien auch löschen\n"));
    auto w = makeWindow();
    auto *d = new TFrm_del(w.get());
    d->Config = w->config();
    // Showing the dialog applies the translation, with no object and no callback given.
    d->ask(nullptr, {});
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Aufgabe entfernen"));
    EXPECT_EQ(d->lbl1->text(), QStringLiteral("Wirklich entfernen？"));
    EXPECT_EQ(d->btn2->text(), QStringLiteral("&Abbrechen"));
    // There is no key for btn1, so it keeps "&OK".
    EXPECT_EQ(d->btn1->text(), QStringLiteral("&OK"));
    // The checkbox has a key in the file, yet keeps its English text: only labels, buttons and the
    // caption are translated.
    EXPECT_EQ(d->chk1->text(), QStringLiteral("Remove downloaded files together."));
    d->reject();
}
