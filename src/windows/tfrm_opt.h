#pragma once

#include "configinfo.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class Ttntmycheckbox;

// The options dialog (window "Frm_opt"): the settings of TConfigInfo on a copy of its own. The main
// window's act_opt makes one for each use, fills it (setConfig, LoadControls), opens it window-modal
// and, when it closed with OK, takes config() back; the dialog stores its controls into the copy
// itself when it is accepted.
//
// Each value edit and its spin control are one QSpinBox named after the spin control (ud_p, ud_d,
// ud_dt, ud_c), whose range holds every value it reports. The style list exists but is hidden.
//
// It translates itself at its first showing and on QEvent::LanguageChange after that, from the
// language file of its own copy (check boxes through the current lookups, sized to their captions);
// translating rebuilds the style list. User-interface thread only.
class TFrm_opt : public QDialog
{
    Q_OBJECT

public:
    // `siteItems`: the main window's search sites, in their order.
    TFrm_opt(QWidget *owner, const QStringList &siteItems);

    void setConfig(const TConfigInfo &config) { Config = config; }
    const TConfigInfo &config() const { return Config; }

    // Config copy -> controls.
    void LoadControls();
    // Controls -> Config copy. A list without a selection leaves its field as it was.
    void StoreControls();

    void TranslateForm();

    // Accepting stores the controls first.
    void accept() override;

    QLineEdit *edt_savefolder = nullptr;
    QPushButton *btn_br = nullptr;
    QComboBox *cbb_lang = nullptr;
    QComboBox *cbb_style = nullptr;
    QComboBox *cbb_site = nullptr;
    QSpinBox *ud_p = nullptr;
    Ttntmycheckbox *chknew = nullptr;
    Ttntmycheckbox *chknews = nullptr;
    QSpinBox *ud_d = nullptr;
    QSpinBox *ud_dt = nullptr;
    QSpinBox *ud_c = nullptr;
    QPushButton *btn_OK = nullptr;
    QPushButton *btn_Cancel = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void setupUi();
    void rebuildStyleList();
    void btn_brClick();

    TConfigInfo Config;
    bool m_translated = false;
};
