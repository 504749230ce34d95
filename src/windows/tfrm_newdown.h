#pragma once

#include "configinfo.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class ClipboardReader;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// What the new-download dialog hands back to the flow that opened it.
struct TNewDownResult
{
    bool Confirmed = false; // "&Download" pressed and every check passed
    QString URL;            // edt_url's text at that moment, as typed
    QString Folder;         // edt_dir's text (an existing folder)
    QString FileName;       // edt_file's text (not empty; may be blanks)
};

// The new-download dialog Frm_newdown: asks for a download address, a save folder and a file name.
// One instance lives for the whole run, made at start and owned by the main window (reach it through
// TFrm_main::Frm_newdown(), which makes a new one when a flow has deleted it). Its fields keep their
// texts from one use to the next unless the caller sets them.
//
// It is modal to the main window only (never to the whole program, so the drop window stays usable),
// and it is opened without a nested event loop: ask() shows it and returns at once; the flow's
// continuation runs later, once, when the dialog closes. A flow uses it so:
//
//     TFrm_newdown *dialog = Frm_newdown();
//     dialog->Config = Config;                      // a copy of the settings (its language file)
//     dialog->edt_url->setText(PendingURL);
//     dialog->edt_dir->setText(Config.SaveFolder);
//     dialog->edt_file->setText(GetLangText("Message", "AutoName", "Automatic"));
//     const bool opened = dialog->ask(this, [this](const TNewDownResult &r) {
//         if (!r.Confirmed)
//             return endFlow();                       // Cancel, Escape or the close box
//         addTask(r.URL, r.Folder, r.FileName);       // the confirmed texts
//     });
//     if (!opened)
//         endFlow();                                  // another flow has it open (it is raised)
//
// The continuation is dropped when `context` has been destroyed by then, and when the dialog itself is
// destroyed while open (the program ends). The result is also kept (lastResult()) until the next
// ask().
//
// "&Download" runs the checks in this order and the first that fails shows an error box (modal to
// the dialog, caption [Translation] "Error") and keeps the dialog open with the input as it stands:
// "Invalid URL" (address blank, or holding neither "http://" nor "https://", letter case ignored),
// "Invalid Folder" (empty, not an absolute path, or no existing folder), "Invalid File Name" (empty).
// Cancel, Escape and the close box close it at once, whatever the fields hold.
//
// Showing: the first showing of each instance translates it (TranslateForm, mode A, from
// Config.LangFile); an empty address field takes the clipboard's text when that begins with "http"
// (any letter case). The text is asked for without waiting (ClipboardReader): where another program
// holds the clipboard it is put in the field when that program answers, unless by then the field has
// a text or the dialog has closed. The window stays on top of other windows. User-interface thread
// only.
class TFrm_newdown : public QDialog
{
    Q_OBJECT

public:
    explicit TFrm_newdown(QWidget *owner = nullptr);

    TConfigInfo Config; // set by each caller before showing

    QFrame *pnl_url;
    QLabel *lbl_url;
    QLineEdit *edt_url;
    QFrame *pnl_save;
    QLabel *lbl_dir;
    QLineEdit *edt_dir;
    QPushButton *btn_br;
    QLabel *lbl_file;
    QLineEdit *edt_file;
    QPushButton *btn_OK;
    QPushButton *btn_Cancel;

    // Opens the dialog and returns at once (true); `done` runs when it closes. False, with the open
    // dialog raised and `done` never called, when the dialog is already open for another flow.
    bool ask(QObject *context, std::function<void(const TNewDownResult &)> done);
    TNewDownResult lastResult() const { return m_result; }
    // The folder last chosen with btn_br.
    QString chosenFolder() const { return m_chosenFolder; }

    // The error text of the first check that fails on these fields, or "" when all pass.
    static QString checkFields(const QString &url, const QString &folder, const QString &fileName);

    void done(int result) override;

protected:
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void browse();
    void translate();

    bool m_translated = false;
    ClipboardReader *m_clipboard = nullptr;
    quint64 m_showing =
        0; // counts showings and closings: a clipboard answer is for the showing it was asked in
    QString m_chosenFolder;
    TNewDownResult m_result;
    QPointer<QObject> m_context;
    bool m_hasContext = false;
    std::function<void(const TNewDownResult &)> m_done;
};
