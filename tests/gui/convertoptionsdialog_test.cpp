// The conversion options dialog: its controls, its translation at the first showing, the records it
// builds (always those of convertoptions.h for the displayed texts and positions) and the encoder
// availability it shows.
#include "guitestsupport.h"

#include "encoderlookup.h"
#include "media.h"
#include "tavprobe.h"
#include "tfrm_copt.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

// GoogleTest uses this overload to print both records when EXPECT_EQ(out, expectedOut) fails,
// showing each field with a short label.
void PrintTo(const TOutputOptions &o, std::ostream *os)
{
    *os << "{" << o.TargetPath.toStdString() << " suffix " << o.NameSuffix.toStdString() << " f "
        << o.ContainerName.toStdString() << " a " << o.AudioEncoder.toStdString() << " v "
        << o.VideoEncoder.toStdString() << " ac " << o.ChannelCount << " ar " << o.SampleRateHz << " ab "
        << o.AudioBitsPerSecond << " vn " << o.NoVideo << " r " << o.VideoRate.toStdString() << " s "
        << o.ZovirAize.toStdString() << " disc " << o.DiscKind << "/" << o.DiscNorm << "}";
}

namespace {

// The expected object name, title, item texts and items per row of one radio group.
struct GroupSpec
{
    const char *name;
    const char *caption;
    QStringList items;
    int columns;
};

// The order must match dialog.groups(), since the tests pair the two lists by index; captions are
// compared exactly, spaces included.
QList<GroupSpec> designedGroups()
{
    return {{"rg_formats", " Output Formats ", ConvertItems::formats(), 4},
            {"rgNorm", "Norm(VCD/SVCD/DVD)", ConvertItems::norms(), 3},
            {"rgAudioChannels", "Audio Channel", ConvertItems::channels(), 3},
            {"rgAudioSampleRate", "Audio Sample Rate (Hz)", ConvertItems::sampleRates(), 5},
            {"rgAudioCodec", "Audio Encoder", ConvertItems::audioCodecs(), 5},
            {"rgVideoCodec", "Video Encoder", ConvertItems::videoCodecs(), 3}};
}

// Selects item `index` of every group, in the dialog's group order.
void select(TFrm_copt &dialog, const QList<int> &positions)
{
    const QList<QGroupBox *> groups = dialog.groups();
    // Entry g picks the item of group g; groups past the end of `positions` keep their current
    // item.
    for (int g = 0; g < positions.size(); ++g)
        dialog.items(groups[g])[positions[g]]->setChecked(true);
}

// Shows a 600x400 owner and waits until it is exposed, so dialogs parented to it can open
// window-modal on a real window.
class ConvertOptionsDialogTest : public ProgramFolderTest
{
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        owner.resize(600, 400);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    }

    QWidget owner;
};

} // namespace

TEST_F(ConvertOptionsDialogTest, HasTheDesignedGroupsItemsColumnsAndButtons)
{
    TFrm_copt dialog(&owner);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("Frm_copt"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Conversion Options"));
    EXPECT_EQ(dialog.size(), QSize(359, 298)) << dialog.width() << "x" << dialog.height();

    const QList<GroupSpec> specs = designedGroups();
    const QList<QGroupBox *> groups = dialog.groups();
    ASSERT_EQ(groups.size(), specs.size());
    // Item positions are read only after the dialog is shown, when its layout has placed the
    // buttons.
    dialog.show();
    for (int g = 0; g < specs.size(); ++g) {
        const GroupSpec &spec = specs[g];
        QGroupBox *group = groups[g];
        SCOPED_TRACE(spec.name);
        EXPECT_EQ(group->objectName(), QString::fromLatin1(spec.name));
        EXPECT_EQ(group->title(), QString::fromLatin1(spec.caption));
        EXPECT_TRUE(group->property("radioGroup").toBool()) << "translated as a radio group";
        const QList<QRadioButton *> items = dialog.items(group);
        QStringList texts;
        for (QRadioButton *item : items)
            texts << item->text();
        EXPECT_EQ(texts, spec.items);
        // Each group starts with its first item selected.
        EXPECT_TRUE(items.first()->isChecked());
        // Columns: the item after the last of a row starts the next row under the first.
        for (int i = 1; i < items.size(); ++i) {
            // Each row holds spec.columns items. With the formats' 4, items 0 to 3 share a row,
            // item 4 starts the next row at item 0's x below item 3, and item 5 sits to the right
            // of item 4 at the same y.
            if (i % spec.columns == 0) {
                EXPECT_EQ(items[i]->x(), items[0]->x()) << i;
                EXPECT_GT(items[i]->y(), items[i - 1]->y()) << i;
            } else {
                EXPECT_GT(items[i]->x(), items[i - 1]->x()) << i;
                EXPECT_EQ(items[i]->y(), items[i - 1]->y()) << i;
            }
        }
    }
    EXPECT_EQ(dialog.okButton()->text(), QStringLiteral("OK"));
    // As the default button, OK takes Enter when no other button has the focus.
    EXPECT_TRUE(dialog.okButton()->isDefault());
    auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("btn_Cancel"));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
}

TEST_F(ConvertOptionsDialogTest, EnterConfirmsAndEscapeCancels)
{
    TFrm_copt dialog(&owner);
    // The same dialog is opened twice, so it must accept after being rejected and the other way
    // round.
    for (const auto &[key, result] :
         {std::pair{Qt::Key_Return, QDialog::Accepted}, {Qt::Key_Escape, QDialog::Rejected}}) {
        // A fresh spy for each pass starts counting at zero.
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_TRUE(dialog.isModal());
        // Window-modal blocks only the owner's window, not the rest of the application.
        EXPECT_EQ(dialog.windowModality(), Qt::WindowModal) << "modal to its owner only";
        QTest::keyClick(&dialog, key);
        // One key press must finish the dialog exactly once.
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished.first().first().toInt(), int(result));
    }
}

// Enter presses the button that has the focus, else OK: tabbing to Cancel and pressing Enter must not
// queue the file.
struct KeyCase
{
    const char *name;
    const char *focus; // object name of the widget the key goes to; empty: the dialog
    Qt::Key key;
    QDialog::DialogCode result;
};

// Lets failure output and parameter listings show the case by its name.
void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.name;
}

class DialogKeyTest : public ConvertOptionsDialogTest, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(DialogKeyTest, PressesTheFocusedButtonElseTheDefaultOne)
{
    const KeyCase &c = GetParam();
    TFrm_copt dialog(&owner);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWidget *target = &dialog;
    // An empty `focus` sends the key to the first format item rather than to the dialog itself.
    if (*c.focus) {
        target = dialog.findChild<QWidget *>(QString::fromLatin1(c.focus));
        ASSERT_TRUE(target);
    } else {
        target = dialog.items(dialog.groups().first()).first(); // a radio item
    }
    // TabFocusReason gives the widget focus as if it were reached by tabbing.
    target->setFocus(Qt::TabFocusReason);
    QTest::keyClick(target, c.key);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toInt(), int(c.result));
}

// Enter on a radio item or on OK accepts; Enter, keypad Enter or Space on Cancel rejects; Escape
// on OK rejects. The name generator turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeyTest,
    ::testing::Values(KeyCase{"EnterOnARadioItem", "", Qt::Key_Return, QDialog::Accepted},
                      KeyCase{"EnterOnOk", "btn_OK", Qt::Key_Return, QDialog::Accepted},
                      KeyCase{"EnterOnCancel", "btn_Cancel", Qt::Key_Return, QDialog::Rejected},
                      KeyCase{"KeypadEnterOnCancel", "btn_Cancel", Qt::Key_Enter, QDialog::Rejected},
                      KeyCase{"SpaceOnCancel", "btn_Cancel", Qt::Key_Space, QDialog::Rejected},
                      KeyCase{"EscapeOnOk", "btn_OK", Qt::Key_Escape, QDialog::Rejected}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConvertOptionsDialogTest, TranslatesAtItsFirstShowingOnly)
{
    // Reads the German file shipped with the program, so the check covers the real translation
    // texts.
    QFile german(QStringLiteral(VIREO_RESOURCES_DIR "/language/Deutsch.ini"));
    ASSERT_TRUE(german.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(german.readAll());
    useLanguage(QStringLiteral("Deutsch"), text);
    TConfigInfo config;
    // The same relative path that writeFile changes below.
    config.LangFile = home() + QStringLiteral("language/Deutsch.ini");

    TFrm_copt dialog(&owner);
    dialog.setConfig(config);
    // setConfig alone translates nothing; translation waits for the first show().
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Conversion Options")) << "not before it shows";
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Konvertierungsoptionen"));
    const QList<QGroupBox *> groups = dialog.groups();
    EXPECT_EQ(groups[2]->title(), QStringLiteral("Audiokanäle"));
    // Format and sample-rate items keep their texts in German, so the records built from those
    // texts do not change with the language.
    EXPECT_EQ(dialog.items(groups[0])[5]->text(), QStringLiteral("AVI")) << "formats are data";
    EXPECT_EQ(dialog.items(groups[3])[4]->text(), QStringLiteral("44100")) << "rates are data";
    EXPECT_EQ(dialog.okButton()->toolTip(),
              QStringLiteral("Die Datei mit diesen Einstellungen zur Konvertierung einreihen"));
    dialog.hide();

    // A later showing in the same run does not read the file again.
    QString changed = text;
    // If a later showing read the file again, the title would become "Anders".
    changed.replace(QStringLiteral("Frm_copt.caption=Konvertierungsoptionen"),
                    QStringLiteral("Frm_copt.caption=Anders"));
    writeFile(QStringLiteral("language/Deutsch.ini"), changed);
    dialog.show();
    // The title stays "Konvertierungsoptionen", so the changed file was not read again.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Konvertierungsoptionen"));
}

// Every format item with a table of radio choices: the dialog's records are those of the functions
// for the designed texts and positions.
class DialogRecordsTest : public ConvertOptionsDialogTest, public ::testing::WithParamInterface<int>
{
};

// For one format index and five sets of the other groups' positions, the dialog's records must
// equal those the free functions build from the same texts and positions.
TEST_P(DialogRecordsTest, EqualTheFunctionsRecordsForEveryRadioChoice)
{
    const int format = GetParam();
    // A separate folder for each format keeps the copied clip of one instance apart from the
    // others.
    const QString folder = TestMedia::freshFolder(QStringLiteral("records%1").arg(format));
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenMedia(TestMedia::copyInto(TestMedia::clip(), folder), QString()));
    TFrm_copt dialog(&owner);
    // The dialog reads the clip's name and format from this probe, just as the reference calls
    // below take them from it.
    dialog.AttachSource(&probe);

    // norm, channels, rate, audio encoder, video encoder
    const QList<QList<int>> radios = {
        {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {2, 2, 4, 4, 2}, {0, 1, 2, 2, 0}, {2, 0, 3, 3, 1}};
    for (const QList<int> &r : radios) {
        // Prepends the format, so the six positions line up with the groups: formats, norm,
        // channels, sample rate, audio encoder, video encoder. For example, the row {0, 1, 2, 2,
        // 0} selects {format, 0, 1, 2, 2, 0}.
        select(dialog, QList<int>{format} + r);
        ConvertChoices c;
        c.format = {ConvertItems::formats()[format], format};
        c.norm = {ConvertItems::norms()[r[0]], r[0]};
        c.channels = {ConvertItems::channels()[r[1]], r[1]};
        c.sampleRate = {ConvertItems::sampleRates()[r[2]], r[2]};
        c.audioCodec = {ConvertItems::audioCodecs()[r[3]], r[3]};
        c.videoCodec = {ConvertItems::videoCodecs()[r[4]], r[4]};
        TOutputOptions expectedOut, out;
        TInputOptions expectedIn, in;
        ::BuildOutputOptions(c, probe.MediaName(), expectedOut);
        ::BuildInputOptions(c, probe.MediaName(), probe.MediaFormat(), expectedIn);
        dialog.BuildOutputOptions(out);
        dialog.BuildInputOptions(in);
        EXPECT_EQ(out, expectedOut) << "radios " << r[0] << r[1] << r[2] << r[3] << r[4];
        EXPECT_TRUE(in == expectedIn) << "radios " << r[0] << r[1] << r[2] << r[3] << r[4];
    }
}

// One instance for each format index from 0 to 11, named after its format's text.
INSTANTIATE_TEST_SUITE_P(Formats, DialogRecordsTest, ::testing::Range(0, 12),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return ConvertItems::formats()[info.param].toStdString();
                         });

TEST_F(ConvertOptionsDialogTest, ATranslatedFormatItemGivesItsKeysSettings)
{
    // A minimal language that renames format item 5 to MKV and audio encoder item 3 to MP3.
    useLanguage(QStringLiteral("Mine"),
                QStringLiteral(
                    "[Translation]\nFrm_copt.rg_formats.items[5]=MKV\nFrm_copt.rgAudioCodec.items[3]=MP3\n"));
    TConfigInfo config;
    config.LangFile = home() + QStringLiteral("language/Mine.ini");
    TFrm_copt dialog(&owner);
    dialog.setConfig(config);
    dialog.show();
    // Selects the renamed format item 5 and the renamed audio item 3.
    select(dialog, {5, 0, 0, 0, 3, 0});
    TOutputOptions out;
    dialog.BuildOutputOptions(out);
    // The settings follow the displayed texts, not the positions: MKV gives ".mkv" and libx264,
    // and the MP3 item gives libmp3lame.
    EXPECT_EQ(out.NameSuffix, QStringLiteral(".mkv"));
    EXPECT_EQ(out.VideoEncoder, QStringLiteral("libx264"));
    EXPECT_EQ(out.AudioEncoder, QStringLiteral("libmp3lame")) << "the item now reads MP3";
    // The choice keeps the translated text together with its position.
    EXPECT_EQ(dialog.Choices().format.text, QStringLiteral("MKV"));
    EXPECT_EQ(dialog.Choices().format.index, 5);
}

TEST_F(ConvertOptionsDialogTest, AMissingEncoderDisablesItsItemsAndOk)
{
    TFrm_copt dialog(&owner);
    // An installation without the MP3 encoder: nothing stands in for it.
    dialog.setEncoderLookup([](const QString &name) {
        return name == QLatin1String("libmp3lame") ? QString() : EncoderInUse(name);
    });
    const QList<QGroupBox *> groups = dialog.groups();
    const QList<QRadioButton *> formats = dialog.items(groups[0]);
    const QList<QRadioButton *> audio = dialog.items(groups[4]);
    EXPECT_FALSE(audio[4]->isEnabled()) << "the MP3 encoder item";
    EXPECT_EQ(audio[4]->toolTip(), QStringLiteral("libmp3lame is not installed."));
    EXPECT_TRUE(audio[2]->isEnabled()) << "AC3";
    // A format item is disabled when the encoder it needs is missing, even if it never names that
    // encoder.
    EXPECT_FALSE(formats[9]->isEnabled()) << "MP3 itself";
    EXPECT_FALSE(formats[5]->isEnabled()) << "AVI's muxer takes MP3 audio by default";
    EXPECT_TRUE(formats[7]->isEnabled()) << "WMV names its own encoders";
    // OK follows the current selection, which is still the first item of each group.
    EXPECT_TRUE(dialog.okButton()->isEnabled()) << "VCD is selected";

    // Items never move: a disabled item can still be the selection (kept from before), and then OK
    // is refused until another is chosen.
    select(dialog, {9, 0, 0, 0, 0, 0});
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    EXPECT_EQ(dialog.noteLine()->text(), QStringLiteral("libmp3lame is not installed."));
    select(dialog, {5, 0, 0, 0, 2, 0}); // AVI with AC3 audio needs no MP3 encoder
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    EXPECT_EQ(dialog.noteLine()->text(), QString());
    EXPECT_EQ(dialog.items(groups[0])[5]->text(), QStringLiteral("AVI"));
}

TEST_F(ConvertOptionsDialogTest, SaysWhichEncoderStandsInForAMissingOne)
{
    // Runs only where EncoderInUse reports "aac" standing in for libfaac.
    if (EncoderInUse(QStringLiteral("libfaac")) != QLatin1String("aac"))
        GTEST_SKIP() << "this installation has libfaac";
    TFrm_copt dialog(&owner);
    const QList<QGroupBox *> groups = dialog.groups();
    const QString note = QStringLiteral("\"aac\" is used: libfaac is not installed.");
    EXPECT_TRUE(dialog.items(groups[4])[1]->isEnabled());
    EXPECT_EQ(dialog.items(groups[4])[1]->toolTip(), note) << "AAC";
    EXPECT_EQ(dialog.items(groups[0])[4]->toolTip(), note) << "ipod";
    EXPECT_EQ(dialog.items(groups[0])[6]->toolTip(), note) << "PSP";
    EXPECT_EQ(dialog.items(groups[0])[5]->toolTip(), QString()) << "AVI";
    select(dialog, {6, 0, 0, 0, 0, 0});
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    EXPECT_EQ(dialog.noteLine()->text(), note);
    select(dialog, {5, 0, 0, 0, 0, 0});
    EXPECT_EQ(dialog.noteLine()->text(), QString());
}
