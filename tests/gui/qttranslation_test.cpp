// Qt's own texts (standard buttons, the folder chooser, the edit boxes' menus) follow the chosen
// language through the language file's "QtLocale" key.
#include "guitestsupport.h"

#include "downloadlistview.h"
#include "lang.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

class QtTranslationTest : public ProgramFolderTest
{
protected:
    // Installs a shipped language file in the program folder and selects it.
    void useShippedLanguage(const QString &name) const
    {
        // Reads the language file as shipped in the resource folder, so the Qt texts are checked
        // against the real file. useLanguage then installs that text in the test's program folder
        // under the same name.
        QFile file(QStringLiteral(VIREO_RESOURCES_DIR "/language/") + name + QStringLiteral(".ini"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        useLanguage(name, QString::fromUtf8(file.readAll()));
    }
};

// One language and the labels Qt's Yes and No buttons must carry in it. The & marks the shortcut
// letter; the Chinese labels put it in parentheses after the word.
struct ButtonCase
{
    const char *language;
    const char *yes;
    const char *no;
};

class QtButtonTest : public QtTranslationTest, public ::testing::WithParamInterface<ButtonCase>
{
};

} // namespace

// The stalled task makes Exit ask before quitting. ModalAnswerer answers the box, and its
// buttonTexts must hold just the translated Yes. The No label is read separately, while the box is
// still open.
TEST_P(QtButtonTest, ExitQuestionButtonsSpeakTheLanguage)
{
    const ButtonCase &c = GetParam();
    useShippedLanguage(QString::fromLatin1(c.language));
    auto w = makeWindow();
    showAndSettle(*w);
    addStalledTask(*w, "a.flv"); // a download running
    QString no;
    QTimer peek;
    peek.setInterval(10);
    // Every 10 ms this checks whether the active modal widget is a QMessageBox and copies its No
    // button's text. Once the box is gone the cast yields null, so no keeps the last text read.
    QObject::connect(&peek, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            no = box->button(QMessageBox::No)->text();
    });
    peek.start();
    ModalAnswerer yes({QMessageBox::Yes});
    w->ui().act_exit->trigger();
    // qWaitFor runs the event loop for up to 5000 ms, which lets the box open, the timer read it
    // and the answerer press Yes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !yes.buttonTexts.isEmpty(); }, 5000));
    EXPECT_EQ(yes.buttonTexts, QStringList{QString::fromUtf8(c.yes)});
    EXPECT_EQ(no, QString::fromUtf8(c.no));
}

// English has no QtLocale key, so its case checks Qt's untranslated labels. German and Chinese
// load Qt's translations through their QtLocale.
INSTANTIATE_TEST_SUITE_P(Languages, QtButtonTest,
                         ::testing::Values(ButtonCase{"Deutsch", "&Ja", "&Nein"},
                                           ButtonCase{"Chinese-Simplified", "是(&Y)", "否(&N)"},
                                           ButtonCase{"English", "&Yes", "&No"}));

// Loading German must set the Qt locale to "de". Switching back to English, which has no QtLocale,
// must clear it and restore Qt's English in both the folder dialog and the edit menu.
TEST_F(QtTranslationTest, FolderChooserAndEditMenuFollowAndSwitchBack)
{
    useShippedLanguage(QStringLiteral("Deutsch"));
    auto w = makeWindow();
    EXPECT_EQ(AppliedQtLocale(), QStringLiteral("de"));

    const auto lookInText = [] {
        QFileDialog dialog;
        // Only Qt's own dialog has a child named "lookInLabel". If the label is not found, the
        // lambda returns an empty string and the comparison fails.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
        return label ? label->text() : QString();
    };
    const auto editMenuTexts = [] {
        QLineEdit edit;
        // createStandardContextMenu returns a menu the caller must delete; the unique_ptr deletes
        // it when the lambda returns.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                texts << a->text().section(QLatin1Char('\t'), 0, 0);
        return texts;
    };
    EXPECT_EQ(lookInText(), QStringLiteral("Suchen in:"));
    // On failure, the menu's actual texts are printed to show what was loaded.
    EXPECT_TRUE(editMenuTexts().contains(QStringLiteral("Einf&ügen")))
        << editMenuTexts().join(' ').toStdString();

    // Back to a language without QtLocale: Qt's English again.
    useShippedLanguage(QStringLiteral("English"));
    // Switching the language needs both steps: point the config at the English file, then call
    // ApplyLanguage. ApplyLanguage returns true for a file without QtLocale.
    w->config().LangFile = home() + QStringLiteral("language/English.ini");
    EXPECT_TRUE(ApplyLanguage(w->config().LangFile));
    EXPECT_EQ(AppliedQtLocale(), QString());
    EXPECT_EQ(lookInText(), QStringLiteral("Look in:"));
    EXPECT_TRUE(editMenuTexts().contains(QStringLiteral("&Paste")));
}

TEST_F(QtTranslationTest, LocaleNamesThatAreNoLocaleLoadNothing)
{
    // Each value is no usable locale name: a path climbing out of the folder, a name with dot
    // segments, one that is too short, one with too many parts, and an unknown code. Each must
    // make ApplyLanguage return false and leave the applied Qt locale empty. The same file "Odd"
    // is rewritten on every pass.
    for (const char *locale : {"../../../../tmp/evil", "de/../de", "x", "klingon_tlh_QO_extra", "xx"}) {
        useLanguage(QStringLiteral("Odd"),
                    QStringLiteral("[Translation]\nQtLocale=%1\n").arg(QLatin1String(locale)));
        EXPECT_FALSE(ApplyLanguage(home() + QStringLiteral("language/Odd.ini"))) << locale;
        EXPECT_EQ(AppliedQtLocale(), QString()) << locale;
    }
}
