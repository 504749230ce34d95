// Alt keys: under every shipped language the menu bar's mnemonics (with every other control of the
// main window that takes one) are unique, and so are the items' mnemonics of each menu; tool buttons
// carry none.
#include "guitestsupport.h"

#include "dialogwait.h"

#include "translateform.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

namespace {

QString languageFolder()
{
    return QStringLiteral(VIREO_RESOURCES_DIR "/language/");
}

// The Alt key a text takes, "" for none.
QString mnemonicOf(const QString &text)
{
    return QKeySequence::mnemonic(text).toString();
}

// Texts that share a mnemonic, as "key: text, text" lines.
QStringList clashes(const QList<QPair<QString, QString>> &owners)
{
    QMap<QString, QStringList> byKey;
    for (const auto &[key, text] : owners)
        if (!key.isEmpty())
            byKey[key.toUpper()] << text;
    QStringList out;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        if (it.value().size() > 1)
            out << it.key() + QStringLiteral(": ") + it.value().join(QStringLiteral(", "));
    return out;
}

class MnemonicTest : public ProgramFolderTest, public ::testing::WithParamInterface<QString>
{
};

} // namespace

TEST_P(MnemonicTest, AltKeysAreUniqueInTheWindowAndInEachMenu)
{
    QFile file(languageFolder() + GetParam());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    useLanguage(QFileInfo(GetParam()).completeBaseName(), QString::fromUtf8(file.readAll()));
    auto w = makeWindow();
    showAndSettle(*w);

    // The window: the menu bar's menus and every visible control that takes an Alt key.
    QList<QPair<QString, QString>> window;
    for (QAction *menu : w->menuBar()->actions())
        if (menu->isVisible())
            window.append({mnemonicOf(menu->text()), menu->text()});
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
        if (b->isVisibleTo(w.get()) && !b->objectName().startsWith(QLatin1String("qt_")))
            window.append({mnemonicOf(b->text()), b->objectName() + QLatin1Char('=') + b->text()});
    for (QGroupBox *g : w->findChildren<QGroupBox *>())
        window.append({mnemonicOf(g->title()), g->objectName() + QLatin1Char('=') + g->title()});
    for (QTabBar *tabs : w->findChildren<QTabBar *>())
        for (int i = 0; i < tabs->count(); ++i)
            window.append({mnemonicOf(tabs->tabText(i)), tabs->tabText(i)});
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->buddy())
            window.append({mnemonicOf(l->text()), l->text()});
    EXPECT_EQ(clashes(window), QStringList()) << GetParam().toStdString() << " main window";

    // Tool buttons show no mnemonic at all.
    for (QToolButton *b : w->ui().tb1->findChildren<QToolButton *>()) {
        if (b->objectName().startsWith(QLatin1String("qt_")))
            continue;
        EXPECT_EQ(mnemonicOf(b->text()), QString())
            << GetParam().toStdString() << " " << b->objectName().toStdString() << "="
            << b->text().toStdString();
    }

    // Each menu: the items it shows.
    for (QMenu *menu : w->findChildren<QMenu *>()) {
        QList<QPair<QString, QString>> items;
        for (QAction *a : menu->actions())
            if (a->isVisible() && !a->isSeparator())
                items.append({mnemonicOf(a->text()), a->objectName() + QLatin1Char('=') + a->text()});
        EXPECT_EQ(clashes(items), QStringList())
            << GetParam().toStdString() << " menu " << menu->objectName().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    ShippedLanguages, MnemonicTest,
    ::testing::ValuesIn(QDir(languageFolder()).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name)),
    [](const ::testing::TestParamInfo<QString> &info) {
        return QFileInfo(info.param).completeBaseName().remove(QLatin1Char('-')).toStdString();
    });

TEST(StripMnemonic, TakesTheMnemonicAwayAsAToolButtonShowsIt)
{
    const struct
    {
        const char *in, *out;
    } cases[] = {
        {"&Download", "Download"},
        {"E&xit", "Exit"},
        {"下载(&D)", "下载"},
        {"预览(&V)...", "预览"},
        {"选项（&O）", "选项"},
        {"Save && Exit", "Save & Exit"},
        {"&Preview...", "Preview"},
        {"Bug And Suggestions…", "Bug And Suggestions"},
        {"New ", "New "},
        {"a&", "a"},
        {"", ""},
        {"Ü&ber...", "Über"},
        {"(&)", "()"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StripMnemonic(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}
