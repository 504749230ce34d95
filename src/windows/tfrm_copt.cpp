/*
 * Conversion-options dialog with six exclusive radio groups: format, norm, channels, sample rate,
 * audio encoder and video encoder. The free BuildOutputOptions and BuildInputOptions turn the
 * selection into options. updateAvailability runs after each change of selection, probe or encoder
 * lookup. It asks the lookup which encoders can be used, disables encoder items and formats that
 * cannot run and explains them in tool tips, enables OK only for a complete selection and writes
 * the notes into lbl_note. Choices() reads the groups by their index in m_buttonGroups, which
 * construction order fixes. Translation runs at the first showing and again after a language
 * change, each time followed by a refit of the size.
 */
#include "tfrm_copt.h"

#include "lang.h"
#include "messagetext.h"
#include "tavprobe.h"
#include "translateform.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QString kMessage = QStringLiteral("Message");
// Design client size; fitSize never makes the dialog smaller than this.
constexpr QSize kClientSize(359, 298);

} // namespace

TFrm_copt::TFrm_copt(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Frm_copt"));
    setWindowTitle(QStringLiteral("Conversion Options"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    // Order matters: each call appends one button group, and Choices() reads them by index 0 to 5
    // in this order.
    rg_formats = addGroup("rg_formats", QStringLiteral(" Output Formats "), ConvertItems::formats(), 4);
    rgNorm = addGroup("rgNorm", QStringLiteral("Norm(VCD/SVCD/DVD)"), ConvertItems::norms(), 3);
    rgAudioChannels =
        addGroup("rgAudioChannels", QStringLiteral("Audio Channel"), ConvertItems::channels(), 3);
    rgAudioSampleRate = addGroup("rgAudioSampleRate", QStringLiteral("Audio Sample Rate (Hz)"),
                                 ConvertItems::sampleRates(), 5);
    rgAudioCodec = addGroup("rgAudioCodec", QStringLiteral("Audio Encoder"), ConvertItems::audioCodecs(), 5);
    rgVideoCodec = addGroup("rgVideoCodec", QStringLiteral("Video Encoder"), ConvertItems::videoCodecs(), 3);

    lbl_note = new QLabel(this);
    lbl_note->setObjectName(QStringLiteral("lbl_note"));
    lbl_note->setWordWrap(true);
    lbl_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for two lines, so the groups never move when a note appears.
    lbl_note->setMinimumHeight(2 * lbl_note->fontMetrics().lineSpacing());

    btn_OK = new QPushButton(QStringLiteral("OK"), this);
    btn_OK->setObjectName(QStringLiteral("btn_OK"));
    btn_OK->setDefault(true);
    btn_OK->setFixedSize(75, 25);
    connect(btn_OK, &QPushButton::clicked, this, &QDialog::accept);
    btn_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));
    // Enter presses the button that has the focus: on Cancel it cancels, elsewhere OK confirms.
    btn_OK->setAutoDefault(true);
    btn_Cancel->setAutoDefault(true);
    btn_Cancel->setFixedSize(75, 25);
    connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject); // Escape rejects as well

    // The video encoders share their row with the buttons, so that the note line below fits the
    // designed client size at the design font.
    layout->addWidget(rg_formats);
    auto *pair = new QHBoxLayout;
    pair->setSpacing(2);
    pair->addWidget(rgNorm, 1);
    pair->addWidget(rgAudioChannels, 1);
    layout->addLayout(pair);
    layout->addWidget(rgAudioSampleRate);
    layout->addWidget(rgAudioCodec);
    auto *last = new QHBoxLayout;
    last->setSpacing(4);
    last->addWidget(rgVideoCodec, 1);
    last->addWidget(btn_OK, 0, Qt::AlignBottom);
    last->addWidget(btn_Cancel, 0, Qt::AlignBottom);
    layout->addLayout(last);
    layout->addWidget(lbl_note, 1);

    // The button turned off in the same switch reports on=false and is ignored, so each change of
    // selection updates once.
    for (QButtonGroup *g : std::as_const(m_buttonGroups))
        connect(g, &QButtonGroup::idToggled, this, [this](int, bool on) {
            if (on)
                updateAvailability();
        });
    fitSize();
    updateAvailability();
}

QGroupBox *TFrm_copt::addGroup(const char *name, const QString &caption, const QStringList &items,
                               int columns)
{
    auto *group = new QGroupBox(caption, this);
    group->setObjectName(QString::fromLatin1(name));
    group->setProperty("radioGroup", true);
    auto *grid = new QGridLayout(group);
    grid->setContentsMargins(4, 0, 2, 2);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    auto *buttons = new QButtonGroup(group);
    buttons->setExclusive(true);
    for (int i = 0; i < items.size(); ++i) {
        auto *item = new QRadioButton(items[i], group);
        // The button id is the item index, which Choices() passes on as the choice's index.
        buttons->addButton(item, i);
        // Filled row by row: with 5 columns item 7 lands in row 1, column 2.
        grid->addWidget(item, i / columns, i % columns);
    }
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
    // The first item starts checked, so each group begins with a selection.
    buttons->button(0)->setChecked(true);
    m_buttonGroups << buttons;
    return group;
}

QList<QGroupBox *> TFrm_copt::groups() const
{
    return {rg_formats, rgNorm, rgAudioChannels, rgAudioSampleRate, rgAudioCodec, rgVideoCodec};
}

QList<QRadioButton *> TFrm_copt::items(QGroupBox *group) const
{
    // Direct children only, in the order they were added, which matches the button ids.
    return group->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
}

void TFrm_copt::AttachSource(TAVProbe *probe)
{
    m_probe = probe;
    updateAvailability();
}

ConvertChoices TFrm_copt::Choices() const
{
    const auto choice = [this](int group) {
        QButtonGroup *g = m_buttonGroups[group];
        // checkedId() is -1 when nothing is checked; the first item is taken then.
        const int id = qMax(0, g->checkedId());
        return RadioChoice{g->button(id)->text(), id};
    };
    ConvertChoices c;
    c.format = choice(0);
    c.norm = choice(1);
    c.channels = choice(2);
    c.sampleRate = choice(3);
    c.audioCodec = choice(4);
    c.videoCodec = choice(5);
    return c;
}

QString TFrm_copt::probeName() const
{
    // Without a probe only the name's extension matters, for the muxer's choice.
    return m_probe ? m_probe->MediaName() : QStringLiteral("/clip.flv");
}

void TFrm_copt::BuildOutputOptions(TOutputOptions &out) const
{
    ::BuildOutputOptions(Choices(), probeName(), out);
}

void TFrm_copt::BuildInputOptions(TInputOptions &in) const
{
    ::BuildInputOptions(Choices(), probeName(), m_probe ? m_probe->MediaFormat() : QString(), in);
}

void TFrm_copt::setEncoderLookup(EncoderLookup lookup)
{
    m_lookup = std::move(lookup);
    updateAvailability();
}

QString TFrm_copt::encoderNote(const EncoderChoice &c) const
{
    // No usable encoder was found, so the note names the missing one.
    if (c.used.isEmpty())
        return FormatText(
            GetLangText(kMessage, QStringLiteral("EncoderMissing"), QStringLiteral("%s is not installed.")),
            {c.named});
    // Another encoder stands in for the one asked for, and the note names both.
    if (c.substituted())
        return FormatText(GetLangText(kMessage, QStringLiteral("EncoderInstead"),
                                      QStringLiteral("\"%s\" is used: %s is not installed.")),
                          {c.used, c.named});
    // Empty when the encoder asked for is the one used.
    return QString();
}

void TFrm_copt::updateAvailability()
{
    const QString name = probeName();
    const auto notesOf = [this](const SettingsEncoders &enc) {
        QStringList notes;
        for (const EncoderChoice &c : enc.choices())
            if (const QString note = encoderNote(c); !note.isEmpty())
                notes << note;
        return notes;
    };

    // Encoder items: the encoder each asks for, whatever the format.
    const auto checkEncoderItems = [&](QGroupBox *group, QString (*encoderOf)(const RadioChoice &)) {
        const QList<QRadioButton *> buttons = items(group);
        for (int i = 0; i < buttons.size(); ++i) {
            const QString named = encoderOf({buttons[i]->text(), i});
            // Items that name no encoder are not looked up and stay enabled.
            EncoderChoice c{named, named.isEmpty() ? QString() : m_lookup(named)};
            // An item is disabled when the lookup finds no usable encoder for it.
            buttons[i]->setEnabled(named.isEmpty() || !c.used.isEmpty());
            buttons[i]->setToolTip(named.isEmpty() ? QString() : encoderNote(c));
        }
    };
    checkEncoderItems(rgAudioCodec, &AudioEncoderOf);
    checkEncoderItems(rgVideoCodec, &VideoEncoderOf);

    // Format items: their own encoders, every other group on its first item.
    ConvertChoices own = Choices();
    // Each format is judged by itself, with every other group on its first item, so a choice in
    // another group cannot disable a format.
    own.norm.index = own.channels.index = own.sampleRate.index = own.audioCodec.index = own.videoCodec.index =
        0;
    own.norm.text = items(rgNorm).first()->text();
    own.channels.text = items(rgAudioChannels).first()->text();
    own.sampleRate.text = items(rgAudioSampleRate).first()->text();
    own.audioCodec.text = items(rgAudioCodec).first()->text();
    own.videoCodec.text = items(rgVideoCodec).first()->text();
    const QList<QRadioButton *> formats = items(rg_formats);
    for (int i = 0; i < formats.size(); ++i) {
        own.format = {formats[i]->text(), i};
        TOutputOptions out;
        TInputOptions in;
        ::BuildOutputOptions(own, name, out);
        ::BuildInputOptions(own, name, QString(), in);
        // complete() decides whether the format can run; its notes go into the format's tool tip,
        // one per line.
        const SettingsEncoders enc = EncodersOfSettings(in, out, m_lookup);
        formats[i]->setEnabled(enc.complete());
        formats[i]->setToolTip(notesOf(enc).join(QLatin1Char('\n')));
    }

    // The selection as it stands.
    TOutputOptions out;
    TInputOptions in;
    // The member wrappers use the actual selection together with the probe's name and format.
    BuildOutputOptions(out);
    BuildInputOptions(in);
    const SettingsEncoders enc = EncodersOfSettings(in, out, m_lookup);
    btn_OK->setEnabled(enc.complete());
    // Notes are joined by spaces, and the label wraps them.
    lbl_note->setText(notesOf(enc).join(QLatin1Char(' ')));
}

void TFrm_copt::TranslateForm()
{
    TranslateScheme scheme;
    scheme.windowName = QStringLiteral("Frm_copt");
    scheme.mode = TranslateMode::A;
    scheme.captionMode = TranslateMode::A;
    scheme.langFile = m_config.LangFile;
    scheme.rules = {
        {ControlKind::RadioGroup},
        {ControlKind::Button, TranslateRule::Caption | TranslateRule::Hint},
    };
    ::TranslateForm(this, scheme);
}

void TFrm_copt::fitSize()
{
    // The limits are lifted first so the layout reports its own minimum instead of the previous
    // fixed size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    layout()->activate();
    const QSize needed = layout()->totalMinimumSize();
    // Each side takes the larger value: a minimum of 340×310 gives a fixed 359×310.
    setFixedSize(needed.expandedTo(kClientSize));
}

void TFrm_copt::centreOnOwner()
{
    // Centred on the owner's top-level frame; when that owner is not shown, the window system
    // places the dialog.
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible())
        return;
    const QRect area = owner->frameGeometry();
    QRect r = frameGeometry();
    r.moveCenter(area.center());
    move(r.topLeft());
}

void TFrm_copt::showEvent(QShowEvent *e)
{
    // Translation and refit run only at the first showing after construction or after a language
    // change.
    if (!m_translated) {
        m_translated = true;
        TranslateForm();
        // Translated captions may need more room, so the size is fitted again after them.
        fitSize();
    }
    // Run at each showing, since the probe or the lookup may have changed while the dialog was
    // hidden.
    updateAvailability();
    // Centred at each showing, after the refit so the new size counts.
    centreOnOwner();
    QDialog::showEvent(e);
}

void TFrm_copt::changeEvent(QEvent *e)
{
    // A language chosen in the options: the settings copy given before the next showing names its
    // file, so the translation runs again then.
    if (e->type() == QEvent::LanguageChange)
        m_translated = false;
    QDialog::changeEvent(e);
}
