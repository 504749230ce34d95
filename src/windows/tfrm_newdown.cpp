/*
 * Builds the new-download dialog from small widget factories and runs it without a nested event
 * loop. ask() refuses while an earlier use is pending; otherwise it resets the result, stores the
 * continuation and its context, centres the window on its owner's screen and shows it. On accept,
 * done() runs checkFields and keeps the dialog open at the first failure; it then fills or clears
 * the result and runs the continuation once. showEvent asks the clipboard for an address without
 * waiting, and m_showing, bumped at each showing and each closing, lets a late answer see that it
 * is stale.
 */
#include "tfrm_newdown.h"

#include "clipboardreader.h"
#include "errorbox.h"
#include "lang.h"
#include "selectfolder.h"
#include "translateform.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

const QString kMessage = QStringLiteral("Message");

QFrame *makePanel(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    panel->setGeometry(geometry);
    return panel;
}

QLabel *makeLabel(QWidget *parent, const char *name, const char *caption, const QPoint &at)
{
    auto *label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(at);
    // Sized to its caption; translate() repeats this after the captions change.
    label->adjustSize();
    return label;
}

QLineEdit *makeEdit(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(geometry);
    return edit;
}

QPushButton *makeButton(QWidget *parent, const char *name, const char *caption, const QRect &geometry)
{
    auto *button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    return button;
}

} // namespace

TFrm_newdown::TFrm_newdown(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Frm_newdown"));
    setWindowTitle(QStringLiteral("New download"));
    m_clipboard = new ClipboardReader(this);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(395, 221);
    setSizeGripEnabled(false);

    pnl_url = makePanel(this, "pnl_url", QRect(0, 0, 395, 65));
    lbl_url = makeLabel(pnl_url, "lbl_url", "URL:", QPoint(16, 24));
    edt_url = makeEdit(pnl_url, "edt_url", QRect(45, 21, 324, 22));

    pnl_save = makePanel(this, "pnl_save", QRect(0, 65, 395, 88));
    lbl_dir = makeLabel(pnl_save, "lbl_dir", "Save Dir:", QPoint(16, 24));
    edt_dir = makeEdit(pnl_save, "edt_dir", QRect(82, 21, 255, 22));
    btn_br = makeButton(pnl_save, "btn_br", "...", QRect(341, 19, 25, 25));
    lbl_file = makeLabel(pnl_save, "lbl_file", "File Name:", QPoint(16, 59));
    edt_file = makeEdit(pnl_save, "edt_file", QRect(84, 56, 253, 22));

    btn_OK = makeButton(this, "btn_OK", "&Download", QRect(72, 176, 75, 25));
    btn_OK->setDefault(true);
    btn_Cancel = makeButton(this, "btn_Cancel", "&Cancel", QRect(248, 176, 75, 25));

    connect(btn_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_br, &QPushButton::clicked, this, &TFrm_newdown::browse);
}

bool TFrm_newdown::ask(QObject *context, std::function<void(const TNewDownResult &)> done)
{
    // A set m_done means an earlier ask() has not yet reached done(), even if the window is
    // hidden.
    if (isVisible() || m_done) {
        raise();
        activateWindow();
        return false;
    }
    m_result = TNewDownResult();
    m_context = context;
    m_hasContext = context != nullptr;
    m_done = std::move(done);
    // Centred on the screen of the window it belongs to.
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::NonModal);
    show();
    return true;
}

QString TFrm_newdown::checkFields(const QString &url, const QString &folder, const QString &fileName)
{
    const QString lower = url.toLower();
    if (url.trimmed().isEmpty() ||
        (!lower.contains(QLatin1String("http://")) && !lower.contains(QLatin1String("https://"))))
        return GetLangText(kMessage, QStringLiteral("InvalidURL"), QStringLiteral("Invalid URL"));
    // An empty or relative name would stand for a folder relative to wherever the program was started.
    const QFileInfo dir(folder);
    // QFileInfo::isDir is false for a path that does not exist, so the folder must already be
    // there.
    if (folder.isEmpty() || !dir.isAbsolute() || !dir.isDir())
        return GetLangText(kMessage, QStringLiteral("InvalidDir"), QStringLiteral("Invalid Folder"));
    if (fileName.isEmpty())
        return GetLangText(kMessage, QStringLiteral("InvalidFile"), QStringLiteral("Invalid File Name"));
    return QString();
}

void TFrm_newdown::done(int result)
{
    if (result == QDialog::Accepted) {
        const QString error = checkFields(edt_url->text(), edt_dir->text(), edt_file->text());
        // Returning before QDialog::done leaves the dialog open with the fields as typed, and
        // m_done stays set so the continuation still waits.
        if (!error.isEmpty()) {
            OpenErrorBox(this, error);
            return;
        }
        m_result.Confirmed = true;
        m_result.URL = edt_url->text();
        m_result.Folder = edt_dir->text();
        m_result.FileName = edt_file->text();
    } else {
        // Any rejection clears an earlier result, so lastResult() then reports Confirmed false.
        m_result = TNewDownResult();
    }
    ++m_showing; // a clipboard answer still to come is for a showing that has ended
    QDialog::done(result);
    auto callback = std::move(m_done);
    m_done = nullptr;
    // m_hasContext tells a null context (always call back) from a destroyed one (QPointer now
    // null, skip).
    if (callback && (!m_hasContext || m_context))
        callback(m_result);
}

void TFrm_newdown::showEvent(QShowEvent *e)
{
    if (!m_translated) {
        m_translated = true;
        translate();
    }
    if (edt_url->text().trimmed().isEmpty()) {
        // The clipboard's owner may take its time (or never answer): the window opens at once and the
        // address comes when it does, unless the user has typed one or closed the window by then.
        const quint64 showing = ++m_showing;
        m_clipboard->request([this, showing](const QString &clip) {
            // Only a leading "http" is tested here, not checkFields' rules, so a text such as
            // "httpfoo" is filled in and is then refused at Download.
            if (showing == m_showing && edt_url->text().trimmed().isEmpty() &&
                clip.toLower().startsWith(QLatin1String("http")))
                edt_url->setText(clip);
        });
    }
    QDialog::showEvent(e);
}

void TFrm_newdown::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange && m_translated) {
        // Config.LangFile follows the newly chosen language so that translate() reads it.
        Config.LangFile = LangFileName();
        translate();
    }
    QDialog::changeEvent(e);
}

void TFrm_newdown::translate()
{
    TranslateScheme scheme;
    scheme.windowName = QStringLiteral("Frm_newdown");
    scheme.mode = TranslateMode::A;
    scheme.captionMode = TranslateMode::A;
    scheme.langFile = Config.LangFile.isEmpty() ? LangFileName() : Config.LangFile;
    scheme.rules = {
        {ControlKind::Label, TranslateRule::Caption | TranslateRule::Hint},
        {ControlKind::Button, TranslateRule::Caption | TranslateRule::Hint},
    };
    ::TranslateForm(this, scheme);
    // The labels sit at fixed positions, not in layouts, so each is resized by hand to its
    // translated caption.
    for (QLabel *label : {lbl_url, lbl_dir, lbl_file})
        label->adjustSize();
}

void TFrm_newdown::browse()
{
    // Cleared first, so chosenFolder() is empty after a cancelled browse while edt_dir keeps its
    // text.
    m_chosenFolder.clear();
    QString folder;
    if (SelectFolder(this, QStringLiteral("Select Directory"), QStringLiteral("desktop"), folder)) {
        m_chosenFolder = folder;
        edt_dir->setText(folder);
    }
}
