#pragma once

#include <QDialog>
#include <QStringList>

class QFrame;
class QPlainTextEdit;
class QPushButton;
class Ttntmycheckbox;

// The new-version window (window "Frm_chk"): the release notes of a newer build, a link to its
// download page and the choice not to be told about this build again. Opened window-modal to the
// main window after a version check; its owner frees it after it closed.
//
// Closing it by any means with chk1 ticked writes CheckVer "Build" = the offered build into
// config.ini at once (writeFailed() tells when that was not possible). It translates itself at its
// first showing (and on QEvent::LanguageChange after that) from fixed keys of the current language
// file. User-interface thread only.
class TFrm_chk : public QDialog
{
    Q_OBJECT

public:
    explicit TFrm_chk(QWidget *owner);

    // What to offer: the build, its download page (opened by btn_get when not empty), the notes shown
    // one per line, and config.ini (nothing is written when empty).
    void setOffer(qint64 build, const QString &downloadPage, const QStringList &lines,
                  const QString &configFile);

    qint64 build() const { return m_build; }
    QString downloadPage() const { return m_downloadPage; }

    void TranslateForm();

    QFrame *pnl1 = nullptr;
    QPlainTextEdit *mmo1 = nullptr;
    Ttntmycheckbox *chk1 = nullptr;
    QPushButton *btn_get = nullptr;
    QPushButton *btn_close = nullptr;

signals:
    // config.ini could not be written; `file` is its path.
    void writeFailed(const QString &file);

protected:
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;
    void done(int result) override;

private:
    qint64 m_build = 0;
    QString m_downloadPage;
    QString m_configFile;
    bool m_translated = false;
    bool m_closed = false;
};
