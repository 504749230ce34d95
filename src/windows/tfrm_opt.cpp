/*
 * Builds the options dialog by hand at fixed positions and moves settings between its private
 * TConfigInfo copy and the controls. setupUi creates three group boxes of labels, lists, spin
 * boxes and check boxes. It wires OK to accept, which runs StoreControls before closing, and
 * Cancel to reject, and it chains the tab order. LoadControls copies fields into the controls and
 * StoreControls copies them back. Translation runs at the first showing and again on each later
 * language change, rebuilding the style list every time.
 */
#include "tfrm_opt.h"

#include "lang.h"
#include "selectfolder.h"
#include "tntmycheckbox.h"
#include "translateform.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Gives the widget its object name and hands back the same pointer with its own type, so creating
// and naming fit in one expression.
template <typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Only the top-left corner is fixed: adjustSize sizes the label to its English text, and
// TranslateForm sizes every label again once captions change.
QLabel *label(QWidget *parent, const char *name, const char *text, int x, int y)
{
    auto *l = named(new QLabel(QString::fromLatin1(text), parent), name);
    l->move(x, y);
    l->adjustSize();
    return l;
}

QGroupBox *group(QWidget *parent, const char *name, const char *title, const QRect &geometry)
{
    auto *g = named(new QGroupBox(QString::fromLatin1(title), parent), name);
    g->setGeometry(geometry);
    return g;
}

// The range is set before the value, so the start value is clamped into this range and not the
// default one; ud_dt's 10 stays 10 inside 0..30.
QSpinBox *spin(QWidget *parent, const char *name, int min, int max, int value, const QRect &geometry)
{
    auto *s = named(new QSpinBox(parent), name);
    s->setRange(min, max);
    s->setValue(value);
    s->setGeometry(geometry);
    return s;
}

// Not editable, so a list holds only its own items and currentIndex is -1 exactly when nothing is
// selected, which StoreControls reads as "leave the field alone".
QComboBox *dropDownList(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *c = named(new QComboBox(parent), name);
    c->setEditable(false);
    c->setGeometry(geometry);
    return c;
}

} // namespace

// setupUi must come first because it creates cbb_site; the site names are then added in the
// caller's order, so an index stored in DefaultSite means the same site in both lists.
TFrm_opt::TFrm_opt(QWidget *owner, const QStringList &siteItems) : QDialog(owner)
{
    setupUi();
    cbb_site->addItems(siteItems);
}

void TFrm_opt::setupUi()
{
    setObjectName(QStringLiteral("Frm_opt"));
    setWindowTitle(QStringLiteral("Options"));
    // A fixed single border with only the close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(420, 312);
    // Window-modal: while open it blocks its owner's window, not the whole application.
    setWindowModality(Qt::WindowModal);

    QGroupBox *grp_gen = group(this, "grp_gen", " General ", QRect(8, 4, 404, 172));
    label(grp_gen, "lbl_savedir", "Save Folder:", 12, 24);
    edt_savefolder = named(new QLineEdit(grp_gen), "edt_savefolder");
    edt_savefolder->setGeometry(130, 20, 230, 22);
    btn_br = named(new QPushButton(QStringLiteral("..."), grp_gen), "btn_br");
    btn_br->setGeometry(364, 20, 28, 22);
    btn_br->setAutoDefault(false);
    label(grp_gen, "lbl_lang", "Language:", 12, 50);
    cbb_lang = dropDownList(grp_gen, "cbb_lang", QRect(130, 46, 150, 22));
    QLabel *lbl_skin = label(grp_gen, "lbl_skin", "Style:", 290, 50);
    cbb_style = dropDownList(grp_gen, "cbb_style", QRect(330, 46, 62, 22));
    // Placeholder items only; rebuildStyleList replaces them at the first translation with a
    // translated "Default".
    cbb_style->addItems({QStringLiteral("Default"), QStringLiteral("Windows")});
    // Hidden, yet StoreControls still writes its current text into Config.Style, so a loaded style
    // survives a round trip.
    lbl_skin->hide();
    cbb_style->hide();
    label(grp_gen, "lbl_site", "Default Search Site:", 12, 76);
    cbb_site = dropDownList(grp_gen, "cbb_site", QRect(130, 72, 150, 22));
    label(grp_gen, "lbl_pg", "Max Pages:", 12, 102);
    ud_p = spin(grp_gen, "ud_p", 1, 10, 5, QRect(130, 98, 60, 22));
    chknew = named(new Ttntmycheckbox(QStringLiteral("Auto Check For New Version"), grp_gen), "chknew");
    chknew->setGeometry(12, 124, 380, 20);
    chknew->setChecked(false);
    chknews = named(new Ttntmycheckbox(QStringLiteral("Auto get promote message"), grp_gen), "chknews");
    chknews->setGeometry(12, 146, 380, 20);
    chknews->setChecked(true);

    QGroupBox *grp_down = group(this, "grp_down", " Download ", QRect(8, 180, 404, 48));
    label(grp_down, "lbl_maxdjob", "Max Tasks:", 12, 22);
    ud_d = spin(grp_down, "ud_d", 1, 10, 5, QRect(130, 18, 60, 22));
    label(grp_down, "lbl_dtimeout", "Time Out:", 206, 22);
    // The time-out runs from 0 to 30 and is in minutes, as the lbl_m caption beside it says.
    ud_dt = spin(grp_down, "ud_dt", 0, 30, 10, QRect(280, 18, 60, 22));
    label(grp_down, "lbl_m", "Minutes", 346, 22);

    QGroupBox *grp1 = group(this, "grp1", " Converting ", QRect(8, 232, 404, 44));
    label(grp1, "lbl1", "Max Tasks:", 12, 20);
    ud_c = spin(grp1, "ud_c", 1, 5, 1, QRect(130, 16, 60, 22));

    btn_OK = named(new QPushButton(QStringLiteral("OK"), this), "btn_OK");
    btn_OK->setGeometry(246, 282, 80, 24);
    btn_OK->setDefault(true);
    btn_Cancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btn_Cancel");
    btn_Cancel->setGeometry(332, 282, 80, 24);
    btn_Cancel->setAutoDefault(false);

    connect(btn_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_br, &QPushButton::clicked, this, &TFrm_opt::btn_brClick);

    // Tab chain in visual order; cbb_style is left out because it is hidden.
    QWidget *order[] = {edt_savefolder, btn_br, cbb_lang, cbb_site, ud_p,   chknew,
                        chknews,        ud_d,   ud_dt,    ud_c,     btn_OK, btn_Cancel};
    // Links each control to the next: 12 controls give 11 setTabOrder calls, and the i + 1 bound
    // keeps order[i + 1] inside the array.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    edt_savefolder->setFocus();
}

void TFrm_opt::LoadControls()
{
    edt_savefolder->setText(Config.SaveFolder);
    // An index outside the list, such as 7 with five sites or any negative value, shows no
    // selection instead of a wrong site; StoreControls then keeps the old DefaultSite.
    cbb_site->setCurrentIndex(
        Config.DefaultSite >= 0 && Config.DefaultSite < cbb_site->count() ? Config.DefaultSite : -1);
    // QSpinBox clamps out-of-range values, so a stored MaxPage of 20 shows as 10, and that 10 is
    // what StoreControls writes back.
    ud_p->setValue(Config.MaxPage);
    ud_d->setValue(Config.MaxJob);
    ud_dt->setValue(Config.TimeOut);
    ud_c->setValue(Config.ConvertMaxJob);
    // Cleared first, so calling LoadControls twice does not list each language twice.
    cbb_lang->clear();
    if (Config.LangList)
        cbb_lang->addItems(*Config.LangList);
    // An exact, case-sensitive match is needed; a language missing from the list gives -1, no
    // selection, and Config.Language is kept when storing.
    cbb_lang->setCurrentIndex(cbb_lang->findText(Config.Language, Qt::MatchExactly | Qt::MatchCaseSensitive));
    chknew->setChecked(Config.CheckNew);
    chknews->setChecked(Config.GetNews);
}

void TFrm_opt::StoreControls()
{
    // A number still being typed counts, brought within the range ("0" in a box from 1 gives 1); a
    // box left without a number keeps its value.
    for (QSpinBox *box : {ud_p, ud_d, ud_dt, ud_c}) {
        bool ok = false;
        // cleanText is the bare number without prefix or suffix, parsed with the box's own locale
        // so grouping and digits match what it shows; setValue then clamps it, so 50 typed into
        // ud_p ends as 10.
        const int typed = box->locale().toInt(box->cleanText(), &ok);
        if (ok)
            box->setValue(typed);
    }
    Config.SaveFolder = edt_savefolder->text();
    if (cbb_site->currentIndex() >= 0)
        Config.DefaultSite = cbb_site->currentIndex();
    Config.MaxPage = ud_p->value();
    Config.MaxJob = ud_d->value();
    Config.TimeOut = ud_dt->value();
    Config.ConvertMaxJob = ud_c->value();
    if (cbb_lang->currentIndex() >= 0)
        Config.Language = cbb_lang->currentText();
    if (cbb_style->currentIndex() >= 0)
        Config.Style = cbb_style->currentText();
    Config.CheckNew = chknew->isChecked();
    Config.GetNews = chknews->isChecked();
}

// The copy is updated only on this path. Cancel, Escape and the close box go through reject,
// leaving the copy exactly as it was loaded.
void TFrm_opt::accept()
{
    StoreControls();
    QDialog::accept();
}

// Controls and caption use mode A with this copy's own language file, while check boxes use mode
// B. The labels are then resized to their new captions, and the style list is rebuilt because its
// first item is translated text. m_translated stops showEvent from translating a second time.
void TFrm_opt::TranslateForm()
{
    TranslateScheme scheme;
    scheme.windowName = QStringLiteral("Frm_opt");
    scheme.mode = TranslateMode::A;
    scheme.captionMode = TranslateMode::A;
    scheme.langFile = Config.LangFile;
    scheme.rules = {
        {ControlKind::Label, TranslateRule::Caption | TranslateRule::HintFromCaption},
        {ControlKind::GroupBox},
        {ControlKind::TabSheet},
        {ControlKind::Button, TranslateRule::Caption | TranslateRule::Hint},
        {ControlKind::CheckBox, TranslateRule::Caption | TranslateRule::Hint | TranslateRule::AutoSize,
         TranslateMode::B},
    };
    ::TranslateForm(this, scheme);
    for (QLabel *l : findChildren<QLabel *>())
        l->adjustSize();
    rebuildStyleList();
    m_translated = true;
}

// The stored style is matched by its exact text. A Config.Style saved as another language's word
// for "Default" finds no item, so nothing is selected and StoreControls leaves the field
// unchanged.
void TFrm_opt::rebuildStyleList()
{
    cbb_style->clear();
    cbb_style->addItem(
        GetLangText(QStringLiteral("Message"), QStringLiteral("Default"), QStringLiteral("Default")));
    cbb_style->addItem(QStringLiteral("Windows"));
    cbb_style->setCurrentIndex(cbb_style->findText(Config.Style, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void TFrm_opt::showEvent(QShowEvent *e)
{
    // Translating before the base showEvent means the first painted frame already shows translated
    // text.
    if (!m_translated)
        TranslateForm();
    QDialog::showEvent(e);
}

void TFrm_opt::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    // Language changes before the first showing are skipped, because showEvent translates then
    // anyway.
    if (e->type() == QEvent::LanguageChange && m_translated)
        TranslateForm();
}

// The folder is picked without blocking the dialog. The choice only replaces the edit text, and it
// reaches Config when OK stores the controls.
void TFrm_opt::btn_brClick()
{
    const QString title =
        GetLangText(QStringLiteral("Message"), QStringLiteral("SelectDir"), QStringLiteral("Select Folder"));
    SelectFolderAsync(this, title, QStringLiteral("desktop"),
                      [this](const QString &folder) { edt_savefolder->setText(folder); });
}
