// Window translation: the reading modes, the kinds of control, the fonts, the main window's texts from
// a language file, and the self-sizing check box.
#include "guitestsupport.h"

#include "downloadlistview.h"
#include "inifile.h"
#include "lang.h"
#include "menuitemlink.h"
#include "tntmycheckbox.h"
#include "translateform.h"

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Adds nothing to ProgramFolderTest; the tests below only share its name.
class TranslateTest : public ProgramFolderTest
{
};

// A small window with one control of each kind.
struct SampleWindow
{
    // The dialog is declared first because members are built in declaration order, so it exists
    // before each control below takes &window as its parent; it then owns and deletes them.
    QDialog window;
    QLabel *label = new QLabel(QStringLiteral("Label"), &window);
    QPushButton *button = new QPushButton(QStringLiteral("Button"), &window);
    Ttntmycheckbox *check = new Ttntmycheckbox(QStringLiteral("Check"), &window);
    QGroupBox *radios = new QGroupBox(QStringLiteral("Radios"), &window);
    // The two radio buttons are children of the group box, so they are its items; the test expects
    // items[1] of the file to reach the second one, counting from zero.
    QRadioButton *first = new QRadioButton(QStringLiteral("First"), radios);
    QRadioButton *second = new QRadioButton(QStringLiteral("Second"), radios);
    QTreeWidget *list = new QTreeWidget(&window);

    SampleWindow()
    {
        // These object names make up the keys of kSampleFile, as in Frm_x.lbl1.caption.
        window.setObjectName(QStringLiteral("Frm_x"));
        window.setWindowTitle(QStringLiteral("Design"));
        label->setObjectName(QStringLiteral("lbl1"));
        button->setObjectName(QStringLiteral("btn1"));
        check->setObjectName(QStringLiteral("chk1"));
        radios->setObjectName(QStringLiteral("rg1"));
        radios->setProperty("radioGroup", true);
        list->setObjectName(QStringLiteral("lv1"));
        // Two columns, so the tests can see column 0 translated while column 1 keeps its design
        // title.
        list->setHeaderLabels({QStringLiteral("One"), QStringLiteral("Two")});
    }

    // The caption mode equals the mode. RadioGroup and ListView carry no rule flags, yet ModeA
    // expects the group's title, its item and a column title translated.
    TranslateScheme scheme(TranslateMode mode, const QString &langFile) const
    {
        TranslateScheme s;
        s.windowName = QStringLiteral("Frm_x");
        s.mode = mode;
        s.captionMode = mode;
        s.langFile = langFile;
        s.rules = {{ControlKind::Label, TranslateRule::Caption | TranslateRule::HintFromCaption},
                   {ControlKind::Button, TranslateRule::Caption | TranslateRule::Hint},
                   {ControlKind::CheckBox, TranslateRule::Caption | TranslateRule::Hint},
                   {ControlKind::RadioGroup},
                   {ControlKind::ListView}};
        return s;
    }
};

// btn1.caption is present but empty, which tells the modes apart: A and C set the empty text, B
// keeps "Button". Only rg1.items[1] and Columns[0] are given, so the first item and column 1 keep
// their design texts.
const char kSampleFile[] = "[Translation]\n"
                           "Frm_x.caption=Fenster\n"
                           "Frm_x.lbl1.caption=Beschriftung\n"
                           "Frm_x.btn1.caption=\n"
                           "Frm_x.btn1.hint=Knopfhinweis\n"
                           "Frm_x.chk1.caption=Auswahl\n"
                           "Frm_x.rg1.caption=Gruppe\n"
                           "Frm_x.rg1.items[1]=Zweite\n"
                           "Frm_x.lv1.Columns[0].caption=Eins\n";

} // namespace

// The window's own file, named in the scheme, wins over the global file set by SetLangFileName,
// whose label caption "Global" must not appear.
TEST_F(TranslateTest, ModeAReadsTheWindowsOwnFileAndAlwaysSets)
{
    writeFile(QStringLiteral("own.ini"), QString::fromLatin1(kSampleFile));
    writeFile(QStringLiteral("global.ini"), QStringLiteral("[Translation]\nFrm_x.lbl1.caption=Global\n"));
    SetLangFileName(home() + QStringLiteral("global.ini"));
    SampleWindow s;
    TranslateForm(&s.window, s.scheme(TranslateMode::A, home() + QStringLiteral("own.ini")));
    EXPECT_EQ(s.window.windowTitle(), QStringLiteral("Fenster"));
    EXPECT_EQ(s.label->text(), QStringLiteral("Beschriftung"));
    // The label has no hint key; its tooltip equals its caption because the Label rule carries
    // HintFromCaption.
    EXPECT_EQ(s.label->toolTip(), QStringLiteral("Beschriftung"));
    EXPECT_EQ(s.button->text(), QString()); // an empty value is set too
    EXPECT_EQ(s.button->toolTip(), QStringLiteral("Knopfhinweis"));
    EXPECT_EQ(s.check->text(), QStringLiteral("Auswahl"));
    EXPECT_EQ(s.radios->title(), QStringLiteral("Gruppe"));
    EXPECT_EQ(s.first->text(), QStringLiteral("First"));
    EXPECT_EQ(s.second->text(), QStringLiteral("Zweite"));
    EXPECT_EQ(s.list->headerItem()->text(0), QStringLiteral("Eins"));
    EXPECT_EQ(s.list->headerItem()->text(1), QStringLiteral("Two"));
}

TEST_F(TranslateTest, ModeBKeepsTextsWhereTheFileGivesNothing)
{
    writeFile(QStringLiteral("lang.ini"), QString::fromLatin1(kSampleFile));
    SetLangFileName(home() + QStringLiteral("lang.ini"));
    SampleWindow s;
    // An empty langFile in the scheme, so the file comes from SetLangFileName.
    TranslateForm(&s.window, s.scheme(TranslateMode::B, QString()));
    EXPECT_EQ(s.label->text(), QStringLiteral("Beschriftung"));
    // The empty btn1.caption leaves the design text in mode B.
    EXPECT_EQ(s.button->text(), QStringLiteral("Button"));
    EXPECT_EQ(s.check->text(), QStringLiteral("Auswahl"));
}

TEST_F(TranslateTest, ModeCSetsEvenEmptyTexts)
{
    writeFile(QStringLiteral("lang.ini"), QString::fromLatin1(kSampleFile));
    SetLangFileName(home() + QStringLiteral("lang.ini"));
    SampleWindow s;
    TranslateForm(&s.window, s.scheme(TranslateMode::C, QString()));
    EXPECT_EQ(s.button->text(), QString());
    EXPECT_EQ(s.window.windowTitle(), QStringLiteral("Fenster"));
}

// none.ini is never written, so there is no language file: texts stay, but the Tahoma 11 font set
// beforehand gives way to Arial 8 on the window and its controls.
TEST_F(TranslateTest, NoLanguageFileKeepsTextsAndGivesArial8)
{
    SampleWindow s;
    s.window.setFont(QFont(QStringLiteral("Tahoma"), 11));
    TranslateForm(&s.window, s.scheme(TranslateMode::A, home() + QStringLiteral("none.ini")));
    EXPECT_EQ(s.label->text(), QStringLiteral("Label"));
    EXPECT_EQ(s.window.windowTitle(), QStringLiteral("Design"));
    EXPECT_EQ(s.window.font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(s.window.font().pointSize(), 8);
    EXPECT_EQ(s.button->font().family(), QStringLiteral("Arial"));
}

// Exit1 is tied to exitAction by AddLinkedMenuItem; with OnlyUnboundMenuItems it keeps "Exit"
// although the file gives "Ende", while the unbound Show1 becomes "Zeigen".
TEST_F(TranslateTest, OnlyUnboundMenuItemsWhenAsked)
{
    writeFile(QStringLiteral("lang.ini"),
              QStringLiteral("[Translation]\nFrmDrag.Show1.caption=Zeigen\nFrmDrag.Exit1.caption=Ende\n"));
    SetLangFileName(home() + QStringLiteral("lang.ini"));
    QWidget window;
    window.setObjectName(QStringLiteral("FrmDrag"));
    auto *menu = new QMenu(&window);
    auto *exitAction = new QAction(QStringLiteral("Exit"), &window);
    auto *show = menu->addAction(QStringLiteral("Show"));
    show->setObjectName(QStringLiteral("Show1"));
    QAction *exitItem = AddLinkedMenuItem(menu, QStringLiteral("Exit1"), exitAction);
    TranslateScheme scheme;
    scheme.windowName = QStringLiteral("FrmDrag");
    scheme.mode = TranslateMode::B;
    scheme.rules = {{ControlKind::MenuItem, TranslateRule::Caption | TranslateRule::OnlyUnboundMenuItems}};
    TranslateForm(&window, scheme);
    EXPECT_EQ(show->text(), QStringLiteral("Zeigen"));
    EXPECT_EQ(exitItem->text(), QStringLiteral("Exit"));
}

// Only column 5 has a key: column 4 keeps its English title and the caption, which has no key, is
// kept.
TEST_F(TranslateTest, MainWindowTakesColumnFromLanguageFile)
{
    useLanguage(QStringLiteral("Deutsch"),
                QStringLiteral("[Translation]\nFrm_main.lv_download.Columns[5].caption=Geschwindigkeit\n"));
    auto w = makeWindow();
    EXPECT_EQ(w->ui().lv_download->headerItem()->text(5), QStringLiteral("Geschwindigkeit"));
    EXPECT_EQ(w->ui().lv_download->headerItem()->text(4), QStringLiteral("Progress"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vireo Video Download 1.63")); // the caption is kept
}

TEST_F(TranslateTest, MainWindowFonts)
{
    {
        auto w = makeWindow(); // no language file
        EXPECT_EQ(w->font().family(), QStringLiteral("Arial"));
        EXPECT_EQ(w->font().pointSize(), 8);
        EXPECT_EQ(w->ui().lv_download->font().family(), QStringLiteral("Arial"));
        EXPECT_EQ(w->ui().pm_down->font().family(), QStringLiteral("Arial"));
    }
    useLanguage(QStringLiteral("Big"),
                QStringLiteral("[Translation]\nDefaultFont=DejaVu Sans\nDefaultFontSize=11\n"));
    auto w = makeWindow();
    EXPECT_EQ(w->font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(w->font().pointSize(), 11);
    // Controls take the size from DefaultFontSize as well, including the line edit and a popup
    // menu.
    EXPECT_EQ(w->ui().edt_key->font().pointSize(), 11);
    EXPECT_EQ(w->ui().pm_c->font().pointSize(), 11);
}

TEST_F(TranslateTest, ReTranslationFollowsAChangedFile)
{
    useLanguage(QStringLiteral("Test"), QStringLiteral("[Translation]\nFrm_main.ts_Search.caption=Suche\n"));
    auto w = makeWindow();
    EXPECT_EQ(w->ui().pgc1->tabText(0), QStringLiteral("Suche"));
    // Overwriting the language file after the window is made: the expected "Recherche" requires
    // w->TranslateForm() to read the file again rather than reuse the first reading.
    writeFile(QStringLiteral("language/Test.ini"),
              QStringLiteral("[Translation]\nFrm_main.ts_Search.caption=Recherche\n"));
    w->TranslateForm();
    EXPECT_EQ(w->ui().pgc1->tabText(0), QStringLiteral("Recherche"));
}

// Every visible text of the main window comes from the language file: with a file that gives every
// key of English.ini a marked value, no control shows an unmarked text.
TEST_F(TranslateTest, EveryVisibleTextComesFromTheLanguageFile)
{
    // Each Frm_main key of English.ini gets the value "#" followed by the key, so any control text
    // not starting with '#' was not set from the file.
    const IniDocument english =
        IniDocument::load(QStringLiteral(VIREO_RESOURCES_DIR "/language/English.ini"));
    QString marked = QStringLiteral("[Translation]\n");
    for (const QString &key : english.keys(QStringLiteral("Translation")))
        if (key.startsWith(QLatin1String("Frm_main.")))
            marked += key + QStringLiteral("=#") + key + QLatin1Char('\n');
    useLanguage(QStringLiteral("Marked"), marked);
    auto w = makeWindow();

    QStringList unmarked;
    const auto check = [&](const QString &what, const QString &text) {
        if (!text.startsWith(QLatin1Char('#')))
            unmarked << what + QStringLiteral(": ") + text;
    };
    // Separators, unnamed actions and those named with the qt_ prefix are left out of the check.
    for (QAction *a : w->findChildren<QAction *>())
        if (!a->isSeparator() && !a->objectName().isEmpty() &&
            !a->objectName().startsWith(QLatin1String("qt_")))
            check(a->objectName(), a->text());
    // The menu bar's own entries are checked apart, under the label "menu".
    for (QAction *a : w->ui().mm1->actions())
        check(QStringLiteral("menu"), a->text());
    for (QToolButton *b : w->ui().toolButtons) {
        check(b->objectName(), b->text());
        check(b->objectName() + QStringLiteral(" hint"), b->toolTip());
    }
    for (QGroupBox *g : w->findChildren<QGroupBox *>())
        check(g->objectName(), g->title());
    // Only buttons named with btn or chk are checked here; tool buttons were checked above with
    // their hints.
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
        if (b->objectName().startsWith(QLatin1String("btn")) ||
            b->objectName().startsWith(QLatin1String("chk")))
            check(b->objectName(), b->text());
    for (int i = 0; i < w->ui().pgc1->count(); ++i)
        check(QStringLiteral("tab"), w->ui().pgc1->tabText(i));
    for (QTreeWidget *list : w->findChildren<QTreeWidget *>())
        for (int i = 0; i < list->columnCount(); ++i)
            check(list->objectName(), list->headerItem()->text(i));
    // On failure the message lists every control found unmarked, one per line.
    EXPECT_TRUE(unmarked.isEmpty()) << unmarked.join(QLatin1Char('\n')).toStdString();
}

TEST(Ttntmycheckbox, AutoSizeFitsTheCaption)
{
    Ttntmycheckbox box;
    box.resize(60, 17);
    box.setCaption(QStringLiteral("A much longer caption than the design width allows"));
    // Auto-size is off for a new box, so a long caption leaves the size set by resize.
    EXPECT_EQ(box.size(), QSize(60, 17)); // auto-size is off at creation

    // Turning auto-size on resizes for the current caption without a new setCaption.
    box.setAutoSize(true); // re-applies the current caption at once
    const QSize wide = Ttntmycheckbox::autoSizeFor(box.font(), box.caption());
    EXPECT_EQ(box.size(), wide);
    EXPECT_GT(box.width(), 60);

    const QFontMetrics fm(box.font());
    // The box should be as tall as the caption with its mnemonic handling plus 4, and as wide as
    // the caption plus 8 plus the height of the plain text "Save & go", the caption without its
    // mnemonic ampersands.
    const QSize text = fm.size(Qt::TextSingleLine | Qt::TextShowMnemonic, QStringLiteral("&Save && go"));
    box.setCaption(QStringLiteral("&Save && go"));
    EXPECT_EQ(box.height(), text.height() + 4);
    EXPECT_EQ(box.width(),
              fm.size(Qt::TextSingleLine, QStringLiteral("Save & go")).height() + text.width() + 8);

    const QSize before = box.size();
    // An empty caption keeps the last size instead of shrinking the box.
    box.setCaption(QString()); // an empty caption leaves the size alone
    EXPECT_EQ(box.size(), before);

    // The ANSI setter and getter give back the same bytes for plain ASCII text.
    box.setCaptionAnsi(QByteArray("Plain"));
    EXPECT_EQ(box.captionAnsi(), QByteArray("Plain"));
}
