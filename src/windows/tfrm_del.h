#pragma once

#include "configinfo.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class Ttntmycheckbox;

// The remove dialog Frm_del: asks the user to confirm the removal of tasks and whether their
// downloaded files go too. Made for each use, owned by (and modal to) the window that asks, centred on
// it, opened without a nested event loop, and freed after it has closed:
//
//     auto *dialog = new TFrm_del(mainWindow);
//     dialog->Config = Config;
//     dialog->ask(this, [this](const TFrm_del &d) {
//         if (d.Confirmed)
//             removeTasks(d.RemoveFiles);
//     });
//
// `btn1` ("&OK") sets Confirmed and RemoveFiles (the state of chk1, ticked at first); `btn2`
// ("&Cancel"), Escape and the close box leave Confirmed false. The continuation runs once when the
// dialog closes (not when `context` has been destroyed by then); the dialog deletes itself right after.
// User-interface thread only.
class TFrm_del : public QDialog
{
    Q_OBJECT

public:
    explicit TFrm_del(QWidget *owner);

    TConfigInfo Config; // for the translation (its LangFile)
    bool Confirmed = false;
    bool RemoveFiles = false;

    QLabel *lbl1;
    Ttntmycheckbox *chk1;
    QPushButton *btn1;
    QPushButton *btn2;

    void ask(QObject *context, std::function<void(const TFrm_del &)> done);

    void done(int result) override;

protected:
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void translate();

    bool m_translated = false;
    QPointer<QObject> m_context;
    bool m_hasContext = false;
    std::function<void(const TFrm_del &)> m_done;
};
