// The keyword history: the rule that adds a keyword when the box loses the focus, "KeyWordsList.txt"
// (line ends, UTF-8, damaged and missing files) and the suggestions under the keyword box.
#include "guitestsupport.h"

#include "keywordhistory.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

namespace {

// Adds byte-level helpers to the per-test program folder, so tests can write exact bytes into
// KeyWordsList.txt and read back exactly what a window wrote.
class KeyWords : public ProgramFolderTest
{
protected:
    // Truncate replaces whatever an earlier step of the same test left there. An ASSERT_TRUE
    // failure here ends only this helper, not the calling test.
    void writeBytes(const QByteArray &bytes) const
    {
        QFile f(home() + "KeyWordsList.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Gives "<missing>" when the file cannot be opened. That keeps an absent file apart from an
    // empty one, which reads as an empty QByteArray.
    QByteArray readBytes(const QString &name = "KeyWordsList.txt") const
    {
        QFile f(home() + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Loads the file into a window, lets `change` alter the history, and destroys the window.
    QStringList roundTrip(const std::function<void(QStringList &)> &change = {}) const
    {
        // The history is read while the window is built. The list returned is a copy taken before
        // `change` runs. The save happens when `w` is destroyed on return.
        auto w = makeWindow();
        QStringList loaded = w->keyWords();
        // `change` edits the window's live list through the reference, so its edits are exactly
        // what the destruction writes.
        if (change)
            change(w->keyWords());
        return loaded;
    }
};

// One row of the table: the history before, the box text at focus loss, and whether that text is
// appended exactly as typed.
struct ExitCase
{
    QStringList stored;
    QString typed;
    bool appended;
};

TEST_F(KeyWords, LeavingTheBoxAppendsTheUntrimmedTextUnlessItsTrimmedFormIsThere)
{
    // Empty text is never added. Otherwise the text is trimmed (tabs count as blanks) and
    // compared, ignoring case, with each stored entry as it stands. It is appended untrimmed when
    // nothing matches. For example, stored {"cats"} and typed " CATS " trims to "CATS", which
    // matches, so nothing is added. "Straße" against "STRASSE" is appended, so the case folding
    // does not turn ß into ss.
    const ExitCase cases[] = {
        {{}, " cats ", true},
        // The stored text is framed by blanks, so neither "CATS" nor "Cats" equals it.
        {{" cats "}, "CATS", true},
        {{" cats "}, "Cats", true},
        {{" cats ", "CATS"}, "Cats", false},
        {{"cats"}, " CATS ", false},
        {{"cats"}, "\tcats\t", false},
        {{}, "", false},
        // Not empty, and its trimmed form "" is not stored.
        {{}, "  ", true},
        {{""}, "  ", false},
        {{"Straße"}, "STRASSE", true},
        {{QString::fromUtf8("Äpfel")}, QString::fromUtf8("äPFEL"), false},
    };
    // Each row uses a fresh KeyWordHistory without a window, so only the rule is tested. The trace
    // labels a failure with the stored entries joined by | and the typed text in brackets.
    for (const ExitCase &c : cases) {
        SCOPED_TRACE(qPrintable(c.stored.join('|') + " + [" + c.typed + "]"));
        KeyWordHistory history;
        history.words() = c.stored;
        history.edt_keyExit(c.typed);
        EXPECT_EQ(history.words(), c.appended ? c.stored + QStringList{c.typed} : c.stored);
    }
}

TEST_F(KeyWords, FocusLeavingTheBoxAddsTheKeywordAndSearchDoesNot)
{
    auto w = makeWindow();
    showAndSettle(*w);
    w->activateWindow();
    // hasFocus and focus-out only work in the active window, so the window must be active before
    // the box is focused.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QLineEdit *edit = w->ui().edt_key;
    edit->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 2000));
    QTest::keyClicks(edit, " cats ");
    // Typing alone leaves the history unchanged; only the focus loss adds.
    EXPECT_TRUE(w->keyWords().isEmpty());
    w->ui().cbb_site->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(w->keyWords(), QStringList({" cats "}));
    edit->setFocus(Qt::OtherFocusReason);
    // setText instead of typing shows that the rule reads whatever the box holds at focus loss.
    // "CATS" is added because the stored " cats " keeps its blanks.
    edit->setText("CATS");
    w->ui().btn_Search->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(w->keyWords(), QStringList({" cats ", "CATS"}));
}

TEST_F(KeyWords, AnyLineEndReadsAndCrLfIsWritten)
{
    // CRLF, lone LF and lone CR each end a line. "\r\n\r\n" gives a kept empty entry, and the
    // final "e" loads without a line end.
    writeBytes("a\r\nb\nc\rd\r\n\r\ne");
    const QStringList loaded = roundTrip([](QStringList &k) { k << "f"; });
    EXPECT_EQ(loaded, QStringList({"a", "b", "c", "d", "", "e"}));
    // The appended "f" makes the list differ. Every entry, the last included, is written with
    // CRLF.
    EXPECT_EQ(readBytes(), QByteArray("a\r\nb\r\nc\r\nd\r\n\r\ne\r\nf\r\n"));
}

TEST_F(KeyWords, Utf8WithoutByteOrderMark)
{
    // A leading UTF-8 byte order mark is skipped on reading and is not written back.
    writeBytes("\xEF\xBB\xBF"
               "caf\xC3\xA9\r\n\xE7\x8C\xAB\r\n");
    const QStringList loaded = roundTrip();
    EXPECT_EQ(loaded, QStringList({QString::fromUtf8("café"), QString::fromUtf8("猫")}));
    EXPECT_EQ(readBytes(), QByteArray("caf\xC3\xA9\r\n\xE7\x8C\xAB\r\n"));
}

TEST_F(KeyWords, LineBreakInsideAKeywordDoesNotSplitIt)
{
    roundTrip([](QStringList &k) {
        k << "two\r\nlines"
          << "x";
    });
    // Each break character inside an entry becomes one blank, so "two\r\nlines" is written as "two
    // lines" with two blanks and stays one entry.
    EXPECT_EQ(readBytes(), QByteArray("two  lines\r\nx\r\n"));
}

TEST_F(KeyWords, DamagedFileIsKeptAsideAndItsGoodLinesLoad)
{
    // The explicit length keeps the embedded zero byte, at which the const char* constructor would
    // stop.
    const QByteArray damaged("ok\r\n\xFF\xFE bad\r\nzero\0here\r\nfine\r\n", 30);
    writeBytes(damaged);
    const QStringList loaded = roundTrip();
    // Lines that are not valid UTF-8 or that hold a zero byte are dropped. The other lines load in
    // order.
    EXPECT_EQ(loaded, QStringList({"ok", "fine"}));
    const QStringList aside = QDir(home()).entryList({"KeyWordsList.txt.bad-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // Exactly one copy is set aside, holding the original bytes unchanged. The list file is then
    // rewritten with the good lines only.
    EXPECT_EQ(readBytes(aside.first()), damaged);
    EXPECT_EQ(readBytes(), QByteArray("ok\r\nfine\r\n"));
}

TEST_F(KeyWords, EmptyHistoryWritesNothing)
{
    // An empty history creates no file when none exists. An existing empty file is kept, which is
    // why readBytes gives an empty array and not "<missing>".
    roundTrip();
    EXPECT_FALSE(QFile::exists(home() + "KeyWordsList.txt"));
    writeBytes("");
    roundTrip();
    EXPECT_EQ(readBytes(), QByteArray());
}

TEST_F(KeyWords, FilesThatAreNoListAreLeftAlone)
{
    // A folder by that name: nothing loads, the save fails quietly.
    QDir(home()).mkdir("KeyWordsList.txt");
    EXPECT_TRUE(roundTrip([](QStringList &k) { k << "x"; }).isEmpty());
    EXPECT_TRUE(QFileInfo(home() + "KeyWordsList.txt").isDir());
    // The folder is removed so that a link can take the name next.
    QDir(home()).rmdir("KeyWordsList.txt");

    // A link to a pipe nobody writes to: not opened (it would wait for ever).
    const QString fifo = home() + "pipe";
    // Opening a FIFO without a writer for reading would block. Returning from roundTrip at all
    // shows that the loader does not open it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(fifo, home() + "KeyWordsList.txt"));
    EXPECT_TRUE(roundTrip().isEmpty());
}

TEST_F(KeyWords, SuggestionsFollowTheLiveHistory)
{
    writeBytes("cats\r\nCatalog\r\ndogs\r\n");
    auto w = makeWindow();
    showAndSettle(*w);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QLineEdit *edit = w->ui().edt_key;
    QCompleter *completer = edit->completer();
    ASSERT_NE(completer, nullptr);
    edit->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 2000));

    // Reads the completer's filtered model, which holds the entries currently offered, in their
    // order.
    const auto shown = [&] {
        QStringList out;
        QAbstractItemModel *m = completer->completionModel();
        for (int i = 0; i < m->rowCount(); ++i)
            out << m->index(i, 0).data().toString();
        return out;
    };
    QTest::keyClicks(edit, "CA");
    EXPECT_TRUE(QTest::qWaitFor([&] { return completer->popup()->isVisible(); }, 2000));
    // The match is a prefix match that ignores case, and the results follow history order: "CA"
    // brings "cats" and "Catalog" but not "dogs".
    EXPECT_EQ(shown(), QStringList({"cats", "Catalog"}));
    // Closing the popup lets the next step start from a closed list.
    QTest::keyClick(completer->popup(), Qt::Key_Escape);

    // A keyword added while the program runs is offered at once.
    edit->setText("zebra");
    w->ui().cbb_site->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(w->keyWords().last(), "zebra");
    edit->setFocus(Qt::OtherFocusReason);
    edit->clear();
    QTest::keyClicks(edit, "Ze");
    EXPECT_TRUE(QTest::qWaitFor([&] { return completer->popup()->isVisible(); }, 2000));
    // The entry appended at focus loss is offered at once, without reloading the file.
    EXPECT_EQ(shown(), QStringList({"zebra"}));
    QTest::keyClick(completer->popup(), Qt::Key_Escape);

    // Down drops the whole list from an empty box.
    edit->clear();
    // Down in an empty box lists every entry in history order, "zebra" last.
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_TRUE(QTest::qWaitFor([&] { return completer->popup()->isVisible(); }, 2000));
    EXPECT_EQ(shown(), QStringList({"cats", "Catalog", "dogs", "zebra"}));
}

} // namespace
