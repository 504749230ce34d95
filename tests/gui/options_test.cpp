// The options dialog and the main window's act_opt exchange: layout, keys, what OK, Cancel, Escape and
// the close box do, every option through config.ini and a restart, the spin ranges, a change of
// language, and a settings file that cannot be written.
#include "guitestsupport.h"

#include "configinfo.h"
#include "dialogwait.h"
#include "downloadlistview.h"
#include "inifile.h"
#include "lang.h"
#include "programstart.h"
#include "tfrm_opt.h"
#include "tfrmabout.h"
#include "tntmycheckbox.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixture for the options dialog tests, built on ProgramFolderTest; its helpers open the dialog
// the way the menu does and read config.ini either as raw bytes or parsed into keys.
class OptionsTest : public ProgramFolderTest
{
protected:
    // Shows the main window and opens its options dialog.
    TFrm_opt *openOptions(TFrm_main &w)
    {
        // Triggering the action runs the same code as the menu item; the dialog is then looked up
        // as a window owned by `w`, and every caller asserts that the result is non-null before
        // using it.
        w.ui().act_opt->trigger();
        return waitForWindow<TFrm_opt>(&w);
    }

    // Raw bytes let a test prove the file was not rewritten at all, even with identical values,
    // which a key-by-key comparison would miss.
    QByteArray configBytes() const { return readFile(QStringLiteral("config.ini")).toUtf8(); }

    // Parses the file freshly from disk, so it shows only what has been written so far, not what
    // the window holds in memory.
    IniDocument config() const { return IniDocument::load(home() + QStringLiteral("config.ini")); }

    static void activate(QWidget *window)
    {
        // The offscreen platform leaves activation to the program.
        QApplication::setActiveWindow(window);
        // The wait gives up after 2000 ms as a non-fatal expectation, so a failed activation is
        // reported but the test goes on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 2000));
    }
};

// The named control that has the focus (a spin box's own edit counts as the spin box).
QString focusedControl()
{
    // Walks up from the focus widget to the first ancestor with a real name; Qt's internal
    // children carry names beginning with "qt_" and are skipped, so focus in a spin box's inner
    // edit reports the spin box's own name, such as "ud_d".
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            return w->objectName();
    // Empty when nothing has the focus or no ancestor has a usable name.
    return QString();
}

// Types `text` over the whole value of the box's edit, key by key, as a user would.
void typeInto(QSpinBox *box, const QString &text)
{
    QLineEdit *edit = box->findChild<QLineEdit *>();
    // ASSERT_NE in a void helper ends only this helper, not the calling test.
    ASSERT_NE(edit, nullptr);
    // Selecting everything and pressing Backspace clears the old value first, so an empty `text`
    // leaves the edit blank, and each typed character then passes the spin box's validator one at
    // a time.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

// Checks the dialog against its design: identity, fixed size, window flags, placement, the named
// controls, the site list and the spin ranges.
TEST_F(OptionsTest, LayoutNamesAndRangesAsDesigned)
{
    auto w = makeWindow();
    showAndSettle(*w);
    TFrm_opt *dialog = openOptions(*w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("Frm_opt"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(dialog->size(), QSize(420, 312));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    EXPECT_EQ(dialog->parentWidget(), w.get());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowContextHelpButtonHint));
    // Centred on the main window.
    EXPECT_LE((dialog->frameGeometry().center() - w->frameGeometry().center()).manhattanLength(), 4);

    // The name is streamed into each failure so a missing control can be identified.
    for (const char *name :
         {"grp_gen",   "lbl_savedir", "edt_savefolder", "btn_br",       "lbl_lang", "cbb_lang", "lbl_skin",
          "cbb_style", "lbl_site",    "cbb_site",       "lbl_pg",       "ud_p",     "chknew",   "chknews",
          "grp_down",  "lbl_maxdjob", "ud_d",           "lbl_dtimeout", "ud_dt",    "lbl_m",    "grp1",
          "lbl1",      "ud_c",        "btn_OK",         "btn_Cancel"})
        EXPECT_NE(dialog->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    // The style combo and its label exist but are kept hidden.
    EXPECT_FALSE(dialog->cbb_style->isVisible());
    EXPECT_FALSE(dialog->findChild<QLabel *>(QStringLiteral("lbl_skin"))->isVisible());
    EXPECT_NE(qobject_cast<Ttntmycheckbox *>(dialog->chknew), nullptr);

    // The dialog's site list must match the main window's combo entry for entry and in the same
    // order.
    QStringList sites;
    for (int i = 0; i < dialog->cbb_site->count(); ++i)
        sites << dialog->cbb_site->itemText(i);
    QStringList mainSites;
    for (int i = 0; i < w->ui().cbb_site->count(); ++i)
        mainSites << w->ui().cbb_site->itemText(i);
    EXPECT_EQ(sites, mainSites);
    EXPECT_EQ(sites.size(), 4);

    // Each row gives a spin box with its expected minimum and maximum; failures name the box.
    const struct
    {
        QSpinBox *box;
        int min, max;
    } ranges[] = {{dialog->ud_p, 1, 10}, {dialog->ud_d, 1, 10}, {dialog->ud_dt, 0, 30}, {dialog->ud_c, 1, 5}};
    for (const auto &r : ranges) {
        EXPECT_EQ(r.box->minimum(), r.min) << r.box->objectName().toStdString();
        EXPECT_EQ(r.box->maximum(), r.max) << r.box->objectName().toStdString();
    }
    // Rejecting closes the dialog without applying anything, so the fixture ends with no window
    // open.
    dialog->reject();
}

TEST_F(OptionsTest, FocusStartsInTheFolderAndTabFollowsTheDesignedOrder)
{
    auto w = makeWindow();
    showAndSettle(*w);
    TFrm_opt *dialog = openOptions(*w);
    ASSERT_NE(dialog, nullptr);
    // Without activation the offscreen platform gives no window the focus, and the check below
    // would see no focused control.
    activate(dialog);
    EXPECT_EQ(focusedControl(), QStringLiteral("edt_savefolder"));
    const QStringList expected = {
        QStringLiteral("btn_br"), QStringLiteral("cbb_lang"),   QStringLiteral("cbb_site"),
        QStringLiteral("ud_p"),   QStringLiteral("chknew"),     QStringLiteral("chknews"),
        QStringLiteral("ud_d"),   QStringLiteral("ud_dt"),      QStringLiteral("ud_c"),
        QStringLiteral("btn_OK"), QStringLiteral("btn_Cancel"), QStringLiteral("edt_savefolder")};
    QStringList visited;
    // Tab is pressed once per expected entry, twelve times; the last press must wrap back to
    // edt_savefolder, which proves the tab order forms a closed cycle.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Each key goes to whichever widget holds the focus at that moment, as a real key press
        // would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focusedControl();
    }
    EXPECT_EQ(visited, expected);
    dialog->reject();
}

// OK without a change writes nothing, also when the language file translates "Default" so that the
// stored style is missing from the rebuilt style list.
class OkWithoutChanges : public OptionsTest, public ::testing::WithParamInterface<const char *>
{
};

// For the "German" parameter the language file maps "Default" to "Standard", so the rebuilt style
// list has no entry matching the stored style.
TEST_P(OkWithoutChanges, WritesNothingAndStillReportsTheSettings)
{
    if (QString::fromLatin1(GetParam()) == QLatin1String("German"))
        useLanguage(QStringLiteral("German"), QStringLiteral("[Message]\nDefault=Standard\n"));
    auto w = makeWindow();
    showAndSettle(*w);
    const QByteArray before = configBytes();
    const TConfigInfo held = w->config();
    QSignalSpy changed(w.get(), &TFrm_main::settingsChanged);
    TFrm_opt *dialog = openOptions(*w);
    ASSERT_NE(dialog, nullptr);
    if (QString::fromLatin1(GetParam()) == QLatin1String("German"))
        EXPECT_EQ(dialog->cbb_style->currentIndex(), -1);
    else
        EXPECT_EQ(dialog->cbb_style->currentText(), QStringLiteral("Default"));
    QTest::mouseClick(dialog->btn_OK, Qt::LeftButton);
    EXPECT_TRUE(waitForNoWindow<TFrm_opt>(w.get()));
    // OK always reports the settings once, even when nothing changed.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(configBytes(), before);
    EXPECT_EQ(w->config().Style, held.Style);
    EXPECT_EQ(w->config().Language, held.Language);
}

INSTANTIATE_TEST_SUITE_P(Languages, OkWithoutChanges, ::testing::Values("none", "German"));

// Cancel, Escape and the close box keep every setting, whatever was changed in the dialog.
class CancelKinds : public OptionsTest, public ::testing::WithParamInterface<const char *>
{
};

// The spy counts settingsChanged so the test can check that none of the three ways of dismissing
// the dialog reports a change.
TEST_P(CancelKinds, ChangeNothing)
{
    // The Other language file gives cbb_lang a second entry to switch to.
    writeFile(QStringLiteral("language/Other.ini"), QStringLiteral("[Message]\n"));
    auto w = makeWindow();
    showAndSettle(*w);
    const QByteArray before = configBytes();
    const TConfigInfo held = w->config();
    QSignalSpy changed(w.get(), &TFrm_main::settingsChanged);
    TFrm_opt *dialog = openOptions(*w);
    ASSERT_NE(dialog, nullptr);
    // Every control is set, so whichever of them leaked through on a dismissal would show up in
    // the comparisons below.
    dialog->edt_savefolder->setText(QStringLiteral("/elsewhere"));
    dialog->cbb_lang->setCurrentText(QStringLiteral("Other"));
    dialog->cbb_site->setCurrentIndex(3);
    dialog->ud_p->setValue(9);
    dialog->ud_d->setValue(2);
    dialog->ud_dt->setValue(0);
    dialog->ud_c->setValue(4);
    dialog->chknew->setChecked(!held.CheckNew);
    dialog->chknews->setChecked(!held.GetNews);

    const QString how = QString::fromLatin1(GetParam());
    if (how == QLatin1String("button")) {
        QTest::mouseClick(dialog->btn_Cancel, Qt::LeftButton);
    } else if (how == QLatin1String("escape")) {
        // Escape reaches the dialog only through the focused widget of an active window.
        activate(dialog);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else {
        dialog->close(); // the close box
    }
    EXPECT_TRUE(waitForNoWindow<TFrm_opt>(w.get()));
    // A dismissal must not emit settingsChanged at all.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(configBytes(), before);
    const TConfigInfo &now = w->config();
    EXPECT_EQ(now.SaveFolder, held.SaveFolder);
    EXPECT_EQ(now.Language, held.Language);
    EXPECT_EQ(now.DefaultSite, held.DefaultSite);
    EXPECT_EQ(now.MaxPage, held.MaxPage);
    EXPECT_EQ(now.MaxJob, held.MaxJob);
    EXPECT_EQ(now.TimeOut, held.TimeOut);
    EXPECT_EQ(now.ConvertMaxJob, held.ConvertMaxJob);
    EXPECT_EQ(now.CheckNew, held.CheckNew);
    EXPECT_EQ(now.GetNews, held.GetNews);
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelKinds, ::testing::Values("button", "escape", "closebox"));

TEST_F(OptionsTest, EnterIsOk)
{
    auto w = makeWindow();
    showAndSettle(*w);
    TFrm_opt *dialog = openOptions(*w);
    ASSERT_NE(dialog, nullptr);
    activate(dialog);
    // The focus sits in a spin box, so Return goes to its edit first and must still trigger the
    // dialog's OK.
    dialog->ud_d->setFocus();
    dialog->ud_d->setValue(8);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitForNoWindow<TFrm_opt>(w.get()));
    // The spin value set before Return is applied, which shows that Return worked as OK and not as
    // Cancel.
    EXPECT_EQ(w->config().MaxJob, 8);
}

// One row per control: how to set it in the dialog, what config.ini holds after exit, and how the
// dialog shows it after a restart.
struct RoundTrip
{
    // Used as the test-name suffix.
    const char *name;
    // Changes one control in an open dialog; it receives the fixture's home folder for path-valued
    // options.
    std::function<void(TFrm_opt &, const QString &home)> set;
    const char *section;
    const char *key;
    // The exact string expected under section and key in config.ini after the program exits.
    std::function<QString(const QString &home)> stored;
    // After a restart, reports whether the dialog shows the value again.
    std::function<bool(TFrm_opt &, const QString &home)> shown;
};

class OptionRoundTrip : public OptionsTest, public ::testing::WithParamInterface<RoundTrip>
{
};

// Runs one table row through a full cycle: set the value, press OK, exit, check config.ini, start
// again and check what the dialog shows.
TEST_P(OptionRoundTrip, SetOkExitStartShowsItAgain)
{
    const RoundTrip &row = GetParam();
    // "Default=Default" keeps the style name unchanged under the Other language, so switching
    // language does not disturb the stored style.
    writeFile(QStringLiteral("language/Other.ini"), QStringLiteral("[Message]\nDefault=Default\n"));
    // The picked folder must exist before it is chosen as the save folder.
    QDir().mkpath(home() + QStringLiteral("picked"));
    {
        auto w = makeWindow();
        showAndSettle(*w);
        TFrm_opt *dialog = openOptions(*w);
        ASSERT_NE(dialog, nullptr);
        row.set(*dialog, home());
        QTest::mouseClick(dialog->btn_OK, Qt::LeftButton);
        EXPECT_TRUE(waitForNoWindow<TFrm_opt>(w.get()));
        // Exiting is what writes the settings to config.ini.
        ASSERT_TRUE(exitWindow(*w));
    }
    // readString compares text exactly, so "10" and "010" would differ.
    EXPECT_EQ(config().readString(QString::fromLatin1(row.section), QString::fromLatin1(row.key)),
              row.stored(home()));
    auto w = makeWindow();
    showAndSettle(*w);
    TFrm_opt *dialog = openOptions(*w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(row.shown(*dialog, home()));
    dialog->reject();
}

// Shortens the Latin-1 conversions in the table below.
QString fixed(const char *text)
{
    return QString::fromLatin1(text);
}

// The numbers sit at the range edges: MaxPage 10 and ConvertMaxJob 5 are maxima, while MaxJob 1
// and TimeOut 0 are minima. Check boxes are stored as "1" and "0". The save folder is stored as
// picked but shown after the restart as "picked/".
const RoundTrip kRoundTrips[] = {
    {"SaveFolder", [](TFrm_opt &d, const QString &h) { d.edt_savefolder->setText(h + fixed("picked")); },
     "General", "Save Folder", [](const QString &h) { return h + fixed("picked"); },
     [](TFrm_opt &d, const QString &h) { return d.edt_savefolder->text() == h + fixed("picked/"); }},
    {"Language", [](TFrm_opt &d, const QString &) { d.cbb_lang->setCurrentText(fixed("Other")); }, "General",
     "Language", [](const QString &) { return fixed("Other"); },
     [](TFrm_opt &d, const QString &) { return d.cbb_lang->currentText() == fixed("Other"); }},
    {"DefaultSite", [](TFrm_opt &d, const QString &) { d.cbb_site->setCurrentIndex(2); }, "General",
     "Default Site", [](const QString &) { return fixed("2"); },
     [](TFrm_opt &d, const QString &) { return d.cbb_site->currentIndex() == 2; }},
    {"MaxPage", [](TFrm_opt &d, const QString &) { d.ud_p->setValue(10); }, "General", "MaxPage",
     [](const QString &) { return fixed("10"); },
     [](TFrm_opt &d, const QString &) { return d.ud_p->value() == 10; }},
    {"CheckNew", [](TFrm_opt &d, const QString &) { d.chknew->setChecked(true); }, "General", "CheckNew",
     [](const QString &) { return fixed("1"); },
     [](TFrm_opt &d, const QString &) { return d.chknew->isChecked(); }},
    {"GetNews", [](TFrm_opt &d, const QString &) { d.chknews->setChecked(false); }, "General", "GetNews",
     [](const QString &) { return fixed("0"); },
     [](TFrm_opt &d, const QString &) { return !d.chknews->isChecked(); }},
    {"MaxJob", [](TFrm_opt &d, const QString &) { d.ud_d->setValue(1); }, "Download", "MaxJob",
     [](const QString &) { return fixed("1"); },
     [](TFrm_opt &d, const QString &) { return d.ud_d->value() == 1; }},
    {"TimeOut", [](TFrm_opt &d, const QString &) { d.ud_dt->setValue(0); }, "Download", "Time Out",
     [](const QString &) { return fixed("0"); },
     [](TFrm_opt &d, const QString &) { return d.ud_dt->value() == 0; }},
    {"ConvertMaxJob", [](TFrm_opt &d, const QString &) { d.ud_c->setValue(5); }, "Convert", "MaxJob",
     [](const QString &) { return fixed("5"); },
     [](TFrm_opt &d, const QString &) { return d.ud_c->value() == 5; }},
};

// Names each generated case after its row, for example
// Controls/OptionRoundTrip.SetOkExitStartShowsItAgain/MaxPage.
INSTANTIATE_TEST_SUITE_P(Controls, OptionRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto &info) { return std::string(info.param.name); });

// A number typed into a value edit is read through its spin control, within the range.
struct TypedValue
{
    // Object name of the spin box to type into.
    const char *box;
    // Characters sent one key at a time; the empty string just clears the edit.
    const char *typed;
    // The value the matching TConfigInfo field must hold after OK.
    int expected;
};

class SpinLimits : public OptionsTest, public ::testing::WithParamInterface<TypedValue>
{
};

// Types into one spin box, presses OK and reads the applied value. Traces: "11" into ud_p (range 1
// to 10) keeps the first "1" and refuses the second, giving 1. "-3" into ud_d loses the refused
// minus sign and keeps 3. "" into ud_p leaves the value it already held, 5.
TEST_P(SpinLimits, TypedNumbersStayInRange)
{
    const TypedValue &row = GetParam();
    auto w = makeWindow();
    showAndSettle(*w);
    TFrm_opt *dialog = openOptions(*w);
    ASSERT_NE(dialog, nullptr);
    auto *box = dialog->findChild<QSpinBox *>(QString::fromLatin1(row.box));
    ASSERT_NE(box, nullptr);
    typeInto(box, QString::fromLatin1(row.typed));
    QTest::mouseClick(dialog->btn_OK, Qt::LeftButton);
    EXPECT_TRUE(waitForNoWindow<TFrm_opt>(w.get()));
    const TConfigInfo &c = w->config();
    const QString name = QString::fromLatin1(row.box);
    // Maps the box name to its config field; any name other than the first three falls through to
    // ConvertMaxJob.
    const int value = name == QLatin1String("ud_p")    ? c.MaxPage
                      : name == QLatin1String("ud_d")  ? c.MaxJob
                      : name == QLatin1String("ud_dt") ? c.TimeOut
                                                       : c.ConvertMaxJob;
    EXPECT_EQ(value, row.expected);
}

// Keys that would leave the range are refused as typed ("31" stays "3"); what can be typed below the
// lower limit is brought up to it; an emptied box keeps its value.
INSTANTIATE_TEST_SUITE_P(Boxes, SpinLimits,
                         ::testing::Values(TypedValue{"ud_p", "0", 1}, TypedValue{"ud_p", "", 5},
                                           TypedValue{"ud_p", "7", 7}, TypedValue{"ud_p", "11", 1},
                                           TypedValue{"ud_d", "0", 1}, TypedValue{"ud_d", "-3", 3},
                                           TypedValue{"ud_dt", "0", 0}, TypedValue{"ud_dt", "31", 3},
                                           TypedValue{"ud_c", "0", 1}, TypedValue{"ud_c", "9", 1}));

// A pipe planted at config.ini's name held the program's start (and the version check's read of the
// silenced build) until something wrote into it.
TEST_F(OptionsTest, AConfigFileThatIsAPipeGivesTheDefaultsWithoutWaiting)
{
    const QString pipe = home() + QStringLiteral("config.ini");
    // The fixture's config.ini is removed first, since mkfifo fails on an existing name.
    ASSERT_TRUE(QFile::remove(pipe));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // LoadConfig runs on its own thread so that a read blocked on the pipe shows up as a timeout
    // instead of hanging the whole test.
    auto loading = std::async(std::launch::async, [] {
        TConfigInfo config;
        LoadConfig(config);
        return config;
    });
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked read go so the test can end.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY);
        if (fd >= 0)
            ::close(fd);
        // Waits for the thread before failing, so the future's task does not outlive the test.
        loading.wait();
        FAIL() << "reading config.ini waited for a writer";
    }
    const TConfigInfo config = loading.get();
    // MaxPage 5 and language English are the values expected when config.ini gives nothing.
    EXPECT_EQ(config.MaxPage, 5);
    EXPECT_EQ(config.Language, QStringLiteral("English"));
}

TEST_F(OptionsTest, ValuesOutsideTheRangesInTheFileAreShownWithinThem)
{
    // The values are chosen to fall outside what the dialog can show: MaxJob below its minimum of
    // 1, MaxPage negative, and site index 9 beyond the four sites.
    setConfig(QStringLiteral("Download"), QStringLiteral("MaxJob"), QStringLiteral("0"));
    setConfig(QStringLiteral("General"), QStringLiteral("MaxPage"), QStringLiteral("-1"));
    setConfig(QStringLiteral("General"), QStringLiteral("Default Site"), QStringLiteral("9"));
    auto w = makeWindow();
    showAndSettle(*w);
    TFrm_opt *dialog = openOptions(*w);
    ASSERT_NE(dialog, nullptr);
    // The spin boxes clamp the stored values to their minimum of 1 when showing them.
    EXPECT_EQ(dialog->ud_d->value(), 1);
    EXPECT_EQ(dialog->ud_p->value(), 1);
    EXPECT_EQ(dialog->cbb_site->currentIndex(), -1);
    QTest::mouseClick(dialog->btn_OK, Qt::LeftButton);
    EXPECT_TRUE(waitForNoWindow<TFrm_opt>(w.get()));
    // OK applies the clamped spin value, so the out-of-range 0 becomes 1.
    EXPECT_EQ(w->config().MaxJob, 1);
    EXPECT_EQ(w->config().DefaultSite, 9); // no site selected: the field stays
}

TEST_F(OptionsTest, OtherValuesActInMemoryAndReachTheFileOnlyAtExit)
{
    auto w = makeWindow();
    showAndSettle(*w);
    QSignalSpy changed(w.get(), &TFrm_main::settingsChanged);
    TFrm_opt *dialog = openOptions(*w);
    ASSERT_NE(dialog, nullptr);
    dialog->ud_d->setValue(7);
    dialog->ud_c->setValue(3);
    QTest::mouseClick(dialog->btn_OK, Qt::LeftButton);
    EXPECT_TRUE(waitForNoWindow<TFrm_opt>(w.get()));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(w->config().MaxJob, 7);
    EXPECT_EQ(w->config().ConvertMaxJob, 3);
    // OK changes only memory: the key is absent from the file until the program exits.
    EXPECT_FALSE(config().hasKey(QStringLiteral("Download"), QStringLiteral("MaxJob")));
    ASSERT_TRUE(exitWindow(*w));
    // The window is destroyed before the file is read again, so its exit has completed.
    w.reset();
    // The default -1 tells a missing key apart from any stored value.
    EXPECT_EQ(config().readInteger(QStringLiteral("Download"), QStringLiteral("MaxJob"), -1), 7);
}

TEST_F(OptionsTest, LanguageChangeIsWrittenAndRetranslatesEveryOpenWindow)
{
    // Beta translates the download list's sixth column header, the dialog's OK button and its
    // title; Alpha, made current below, translates only the header and the OK button.
    writeFile(QStringLiteral("language/Beta.ini"),
              QStringLiteral("[Translation]\nFrm_main.lv_download.Columns[5].caption=Tempo\n"
                             "Frm_opt.btn_OK.caption=Jawohl\nFrm_opt.caption=Einstellungen\n"));
    useLanguage(QStringLiteral("Alpha"),
                QStringLiteral("[Translation]\nFrm_main.lv_download.Columns[5].caption=Rate\n"
                               "Frm_opt.btn_OK.caption=Fine\n"));
    auto w = makeWindow();
    showAndSettle(*w);
    EXPECT_EQ(w->ui().lv_download->headerItem()->text(5), QStringLiteral("Rate"));

    // A second window open meanwhile: an About box owned by a window of its own (as the drop window's).
    QWidget other;
    // The About box gets its own owner window, so its retranslation cannot come through the main
    // window's children.
    other.show();
    w->ShowAbout(&other);
    auto *about = waitForWindow<TFrmAbout>(&other);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->btnOK->text(), QStringLiteral("Fine"));

    TFrm_opt *dialog = openOptions(*w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->btn_OK->text(), QStringLiteral("Fine"));
    // Picking Beta does not retranslate the open dialog; the language takes effect only on OK.
    dialog->cbb_lang->setCurrentText(QStringLiteral("Beta"));
    // The dialog still speaks the language it opened in.
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Options"));
    QTest::mouseClick(dialog->btn_OK, Qt::LeftButton);
    EXPECT_TRUE(waitForNoWindow<TFrm_opt>(w.get()));

    EXPECT_EQ(config().readString(QStringLiteral("General"), QStringLiteral("Language")),
              QStringLiteral("Beta"));
    // The window's config and the global language file name both point to Beta.ini inside home's
    // language folder.
    EXPECT_EQ(w->config().LangFile, home() + QStringLiteral("language/Beta.ini"));
    EXPECT_EQ(LangFileName(), home() + QStringLiteral("language/Beta.ini"));
    EXPECT_EQ(w->ui().lv_download->headerItem()->text(5), QStringLiteral("Tempo"));
    // The About box, owned by the separate window, was retranslated as well.
    EXPECT_EQ(about->btnOK->text(), QStringLiteral("Jawohl"));

    // The next opening speaks the new language.
    dialog = openOptions(*w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Einstellungen"));
    // Both windows are closed so no dialog is left at teardown.
    dialog->reject();
    about->reject();
}

TEST_F(OptionsTest, WithoutLanguageFilesTheLanguageStaysAndNothingIsWritten)
{
    auto w = makeWindow();
    showAndSettle(*w);
    // The fixture provides no language folder content here, so the list of languages is empty.
    ASSERT_TRUE(w->config().LangList->isEmpty());
    const QByteArray before = configBytes();
    TFrm_opt *dialog = openOptions(*w);
    ASSERT_NE(dialog, nullptr);
    // With no entries the language combo has nothing selected, and OK must not store that empty
    // choice.
    EXPECT_EQ(dialog->cbb_lang->count(), 0);
    QTest::mouseClick(dialog->btn_OK, Qt::LeftButton);
    EXPECT_TRUE(waitForNoWindow<TFrm_opt>(w.get()));
    EXPECT_EQ(w->config().Language, QStringLiteral("English"));
    EXPECT_EQ(configBytes(), before);
}

TEST_F(OptionsTest, UnwritableSettingsSayWhyKeepTheEditsAndStillApplyTheLanguage)
{
    writeFile(QStringLiteral("language/Beta.ini"),
              QStringLiteral("[Translation]\nFrm_main.lv_download.Columns[5].caption=Tempo\n"));
    auto w = makeWindow();
    showAndSettle(*w);
    // The folder in this path does not exist, so writing the settings there fails.
    const QString unwritable = home() + QStringLiteral("missing-folder/config.ini");
    w->config().ConfigFile = unwritable;
    TFrm_opt *dialog = openOptions(*w);
    ASSERT_NE(dialog, nullptr);
    dialog->cbb_lang->setCurrentText(QStringLiteral("Beta"));
    dialog->ud_d->setValue(9);
    // The answerer dismisses the message box with Ok and records each box's text and caption.
    ModalAnswerer ok({QMessageBox::Ok});
    QTest::mouseClick(dialog->btn_OK, Qt::LeftButton);
    // The error box may appear after the click returns, so the test waits up to 3000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ok.texts.isEmpty(); }, 3000));
    EXPECT_EQ(ok.texts, QStringList({QStringLiteral("Unable to write to %1").arg(unwritable)}));
    EXPECT_EQ(ok.captions, QStringList({QStringLiteral("Error")}));
    // The new language and MaxJob stay in memory although they could not be written.
    EXPECT_EQ(w->config().Language, QStringLiteral("Beta"));
    EXPECT_EQ(w->config().MaxJob, 9);
    EXPECT_EQ(w->config().ConfigFile, unwritable); // not reloaded from the old file
    // The header shows Beta's "Tempo", so the language was applied despite the failed write.
    EXPECT_EQ(w->ui().lv_download->headerItem()->text(5), QStringLiteral("Tempo"));
    ASSERT_TRUE(exitWindow(*w));
    // ConfigFile is pointed back at the fixture's config.ini once the window has exited.
    w->config().ConfigFile = home() + QStringLiteral("config.ini");
}

TEST_F(OptionsTest, BrowseFillsTheFolderWithoutTrailingSeparator)
{
    const QString chosen = home() + QStringLiteral("picked");
    QDir().mkpath(chosen);
    auto w = makeWindow();
    showAndSettle(*w);
    TFrm_opt *dialog = openOptions(*w);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->btn_br, Qt::LeftButton);
    auto *browser = waitForWindow<QFileDialog>(dialog);
    ASSERT_NE(browser, nullptr);
    // The browser is a window-modal folder chooser owned by the options dialog.
    EXPECT_EQ(browser->windowTitle(), QStringLiteral("Select Folder"));
    EXPECT_EQ(browser->windowModality(), Qt::WindowModal);
    browser->setDirectory(chosen);
    // Clearing any typed file name makes accept choose the current directory itself.
    if (auto *edit = browser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        edit->clear();
    // accept is invoked through the meta-object system, just as a button wired to that slot would
    // call it.
    QMetaObject::invokeMethod(browser, "accept");
    // The edit opened with a path ending in "save/"; the wait ends once the chosen folder replaces
    // it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !dialog->edt_savefolder->text().endsWith(QLatin1String("save/")); }, 3000));
    // The chosen path comes back exactly as given, with no trailing separator.
    EXPECT_EQ(dialog->edt_savefolder->text(), chosen);

    // Cancelling leaves the text.
    QTest::mouseClick(dialog->btn_br, Qt::LeftButton);
    browser = waitForWindow<QFileDialog>(dialog);
    ASSERT_NE(browser, nullptr);
    browser->reject();
    // Lets any late handling run before checking that a cancel left the text alone.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->edt_savefolder->text(), chosen);
    dialog->reject();
}

TEST_F(OptionsTest, TranslatedCheckBoxesGrowToTheirCaptionsAndLabelsCarryHints)
{
    // The Long language gives chknew a caption much wider than its designed width, and German text
    // for a label and a group box.
    useLanguage(
        QStringLiteral("Long"),
        QStringLiteral("[Translation]\nFrm_opt.chknew.caption=Automatically look for a newer version of "
                       "the program whenever it starts\nFrm_opt.lbl_pg.caption=Seiten:\n"
                       "Frm_opt.grp_down.caption=Herunterladen\n"));
    auto w = makeWindow();
    showAndSettle(*w);
    TFrm_opt *dialog = openOptions(*w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->chknew->text(),
              QStringLiteral("Automatically look for a newer version of the program whenever it starts"));
    EXPECT_TRUE(dialog->chknew->autoSize());
    // With autoSize on, the check box takes exactly the size that autoSizeFor computes for its
    // font and text.
    EXPECT_EQ(dialog->chknew->size(),
              Ttntmycheckbox::autoSizeFor(dialog->chknew->font(), dialog->chknew->text()));
    auto *pages = dialog->findChild<QLabel *>(QStringLiteral("lbl_pg"));
    EXPECT_EQ(pages->text(), QStringLiteral("Seiten:"));
    // The label's tooltip repeats its translated caption.
    EXPECT_EQ(pages->toolTip(), QStringLiteral("Seiten:"));
    EXPECT_EQ(dialog->findChild<QGroupBox *>(QStringLiteral("grp_down"))->title(),
              QStringLiteral("Herunterladen"));
    // Comparing against QFont's resolved family allows for the machine substituting another font
    // for Arial.
    EXPECT_EQ(dialog->font().family(), QFont(QStringLiteral("Arial")).family());
    dialog->reject();
}

TEST_F(OptionsTest, TerminationSignalWhileTheDialogIsOpenEndsWithoutItsEdits)
{
    // Both timers are queued before RunProgram starts its event loop. After 300 ms the options
    // action is triggered on every main window; 100 ms later MaxJob is set to 9 in any visible
    // dialog and the process raises SIGTERM.
    QTimer::singleShot(300, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *main = qobject_cast<TFrm_main *>(w))
                main->ui().act_opt->trigger();
        QTimer::singleShot(100, [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<TFrm_opt *>(w); dialog && dialog->isVisible())
                    dialog->ud_d->setValue(9);
            ::raise(SIGTERM);
        });
    });
    // The program must end with exit code 0 after the signal.
    EXPECT_EQ(RunProgram(*qApp), 0);
    // config.ini still holds MaxJob 5, so the 9 typed into the open dialog was never applied.
    EXPECT_EQ(config().readInteger(QStringLiteral("Download"), QStringLiteral("MaxJob"), -1), 5);
    // No options dialog survives among the top-level widgets.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TFrm_opt *>(w), nullptr);
}
