#pragma once

#include "configinfo.h"
#include "convertoptions.h"
#include "encoderlookup.h"

#include <QDialog>
#include <QList>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TAVProbe;

// The conversion options dialog Frm_copt ("Conversion Options"): six radio groups whose selected
// item texts and positions become ConvertChoices, from which the functions of convertoptions.h build
// the settings records. One instance serves a whole run (made at the first conversion, owned by the
// main window), so the choices made for one file are pre-selected for the next; it translates itself
// at its first showing only.
//
// Items never move: their positions and texts are data. An item asking for an encoder this
// installation lacks (even after substitution) is disabled, as is a format item whose own encoders
// are missing, and OK while the selection needs such an encoder. Where another encoder stands in
// ("aac" for libfaac), the item's tool tip and the note line below the groups say so.
//
// Use, on the user-interface thread: setConfig, AttachSource, then open() (window-modal, no nested
// event loop) and, on accepted(), BuildOutputOptions and BuildInputOptions.
class TFrm_copt : public QDialog
{
    Q_OBJECT

public:
    explicit TFrm_copt(QWidget *owner);

    // The settings copy; only its LangFile is used (for the translation at the first showing).
    void setConfig(const TConfigInfo &config) { m_config = config; }
    // The probe of the job's converter, opened on the input; not owned, must stay open while the
    // records are built. The output is named after its MediaName.
    void AttachSource(TAVProbe *probe);

    // Each group's displayed item text and position.
    ConvertChoices Choices() const;
    void BuildOutputOptions(TOutputOptions &out) const;
    void BuildInputOptions(TInputOptions &in) const;

    // Replaces the installation's encoder lookup (for tests) and re-checks the items.
    void setEncoderLookup(EncoderLookup lookup);

    // The radio groups in their order of the dialog, and a group's items in order.
    QList<QGroupBox *> groups() const;
    QList<QRadioButton *> items(QGroupBox *group) const;
    QPushButton *okButton() const { return btn_OK; }
    QLabel *noteLine() const { return lbl_note; }

protected:
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    QGroupBox *addGroup(const char *name, const QString &caption, const QStringList &items, int columns);
    void TranslateForm();
    void fitSize();
    void centreOnOwner();
    void updateAvailability();
    QString probeName() const;
    QString encoderNote(const EncoderChoice &c) const;

    TConfigInfo m_config;
    TAVProbe *m_probe = nullptr;
    EncoderLookup m_lookup = EncoderInUse;
    bool m_translated = false;

    QGroupBox *rg_formats = nullptr;
    QGroupBox *rgNorm = nullptr;
    QGroupBox *rgAudioChannels = nullptr;
    QGroupBox *rgAudioSampleRate = nullptr;
    QGroupBox *rgAudioCodec = nullptr;
    QGroupBox *rgVideoCodec = nullptr;
    QLabel *lbl_note = nullptr;
    QPushButton *btn_OK = nullptr;
    QPushButton *btn_Cancel = nullptr;
    QList<QButtonGroup *> m_buttonGroups; // parallel to groups()
};
