#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;
class QPushButton;
class QWidget;

// The About box: the program's name, its version and build, the rights notice and a link to the
// maker's home page (or, while the program has no web site, the help file's section about it).
// Opened window-modal to its owner (the main window or the drop window) by TFrm_main::ShowAbout,
// created for each use and freed when it closes.
//
// It keeps its design font; only btnOK is translated, from [Translation] "Frm_opt.btn_OK.caption",
// at creation and on QEvent::LanguageChange. User-interface thread only.
class TFrmAbout : public QDialog
{
    Q_OBJECT

public:
    // `home`: the address lblweb opens; `homeText`: what it shows.
    TFrmAbout(QWidget *owner, const QUrl &home, const QString &homeText);

    // "Version:<major>.<minor><release>  Build:<build>" from the program's file version.
    static QString VersionText();

    QWidget *img1 = nullptr;
    QLabel *lbl1 = nullptr;
    QLabel *lblver = nullptr;
    QLabel *lblright = nullptr;
    QLabel *lblweb = nullptr;
    QPushButton *btnOK = nullptr;

protected:
    void changeEvent(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void TranslateForm();

    QUrl m_home;
};
