/*
 * Translates a window's texts from the language strings. TranslateForm loads the scheme's file
 * once, optionally sets the default font and the window caption, then visits every named
 * descendant. For each one, kindOf classifies it, the last rule for that kind chooses what to
 * read, and a Reader in the rule's or the scheme's mode fetches each key with the current text as
 * its default. currentText and setText form a matching pair for each kind; lists and radio groups
 * read further keys through translateColumns and translateItems.
 */
#include "translateform.h"

#include "inifile.h"
#include "lang.h"
#include "menuitemlink.h"
#include "tntmycheckbox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace {

const QString kTranslation = QStringLiteral("Translation");

// Holds a mode and a pointer to the document that TranslateForm loaded, which must outlive it;
// only mode A uses the document.
class Reader
{
public:
    Reader(TranslateMode mode, const IniDocument *doc) : m_mode(mode), m_doc(doc) {}

    // Reads `key` with `current` as the default; returns whether the caller should set `out`.
    bool read(const QString &key, const QString &current, QString &out) const
    {
        switch (m_mode) {
        case TranslateMode::A:
            out = m_doc->readString(kTranslation, key, current);
            return true;
        case TranslateMode::B:
            out = GetLangText(kTranslation, key, current);
            // In mode B an empty result returns false, so the control keeps its text.
            return !out.isEmpty();
        case TranslateMode::C:
            out = GetLangText(kTranslation, key, current);
            return true;
        }
        // Reached only for a value outside the three modes.
        return false;
    }

private:
    TranslateMode m_mode;
    const IniDocument *m_doc;
};

// An action is a menu item when any object it is attached to is a QMenu; one that is only on
// toolbars, or attached nowhere, counts as an Action.
bool shownInMenu(const QAction *action)
{
    for (QObject *o : action->associatedObjects())
        if (qobject_cast<QMenu *>(o))
            return true;
    return false;
}

QTabWidget *tabWidgetOf(QWidget *page)
{
    // A QTabWidget keeps its pages in an internal QStackedWidget, so a page's parent is that stack
    // and its grandparent is the tab widget.
    QWidget *stack = page->parentWidget();
    if (!qobject_cast<QStackedWidget *>(stack) || !stack->parentWidget())
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget());
    // indexOf confirms that the widget is a page of that tab widget, not some other stacked widget
    // inside it.
    return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

std::optional<ControlKind> kindOf(QObject *o)
{
    // QAction and QMenu are tested first; the QWidget test for tab pages comes last, so a page
    // that is also a label or a button keeps that more specific kind.
    if (auto *action = qobject_cast<QAction *>(o)) {
        if (action->isSeparator())
            return std::nullopt;
        return shownInMenu(action) ? ControlKind::MenuItem : ControlKind::Action;
    }
    if (auto *menu = qobject_cast<QMenu *>(o)) {
        // A menu of the menu bar or a submenu; a popup menu of its own is no menu item.
        if (menu->menuAction()->associatedObjects().isEmpty())
            return std::nullopt;
        return ControlKind::MenuItem;
    }
    if (qobject_cast<QLabel *>(o))
        return ControlKind::Label;
    if (qobject_cast<QCheckBox *>(o))
        return ControlKind::CheckBox;
    // Radio buttons get no key of their own; their group translates them by position through
    // translateItems.
    if (qobject_cast<QRadioButton *>(o))
        return std::nullopt;
    if (qobject_cast<QToolButton *>(o))
        return ControlKind::ToolButton;
    if (qobject_cast<QPushButton *>(o))
        return ControlKind::Button;
    if (auto *group = qobject_cast<QGroupBox *>(o))
        return group->property("radioGroup").toBool() ? ControlKind::RadioGroup : ControlKind::GroupBox;
    if (auto *view = qobject_cast<QAbstractItemView *>(o)) {
        Q_UNUSED(view);
        return ControlKind::ListView;
    }
    if (auto *w = qobject_cast<QWidget *>(o); w && tabWidgetOf(w))
        return ControlKind::TabSheet;
    return std::nullopt;
}

QString currentText(QObject *o, ControlKind kind)
{
    switch (kind) {
    case ControlKind::Label:
        return static_cast<QLabel *>(o)->text();
    case ControlKind::Button:
    case ControlKind::ToolButton:
    case ControlKind::CheckBox:
        return static_cast<QAbstractButton *>(o)->text();
    case ControlKind::GroupBox:
    case ControlKind::RadioGroup:
        return static_cast<QGroupBox *>(o)->title();
    case ControlKind::TabSheet: {
        auto *page = static_cast<QWidget *>(o);
        QTabWidget *tabs = tabWidgetOf(page);
        // kindOf gives TabSheet only when tabWidgetOf finds a tab widget, so tabs is not null
        // here.
        return tabs->tabText(tabs->indexOf(page));
    }
    case ControlKind::MenuItem:
        if (auto *menu = qobject_cast<QMenu *>(o))
            return menu->title();
        return static_cast<QAction *>(o)->text();
    case ControlKind::Action:
        return static_cast<QAction *>(o)->text();
    case ControlKind::ListView:
        // Lists have no caption of their own; translateColumns reads their column captions.
        return QString();
    }
    return QString();
}

void setText(QObject *o, ControlKind kind, const QString &text)
{
    switch (kind) {
    case ControlKind::Label:
        static_cast<QLabel *>(o)->setText(text);
        break;
    case ControlKind::CheckBox:
        // A Ttntmycheckbox goes through setCaption so that its auto-size runs again; a plain
        // QCheckBox falls through to setText.
        if (auto *box = qobject_cast<Ttntmycheckbox *>(o)) {
            box->setCaption(text);
            break;
        }
        [[fallthrough]];
    case ControlKind::Button:
        static_cast<QAbstractButton *>(o)->setText(text);
        break;
    case ControlKind::ToolButton:
        // Tool buttons never show a mnemonic: "&Open..." becomes "Open".
        static_cast<QAbstractButton *>(o)->setText(StripMnemonic(text));
        break;
    case ControlKind::GroupBox:
    case ControlKind::RadioGroup:
        static_cast<QGroupBox *>(o)->setTitle(text);
        break;
    case ControlKind::TabSheet: {
        auto *page = static_cast<QWidget *>(o);
        QTabWidget *tabs = tabWidgetOf(page);
        tabs->setTabText(tabs->indexOf(page), text);
        break;
    }
    case ControlKind::MenuItem:
        if (auto *menu = qobject_cast<QMenu *>(o))
            menu->setTitle(text);
        else
            static_cast<QAction *>(o)->setText(text);
        break;
    case ControlKind::Action: {
        auto *action = static_cast<QAction *>(o);
        action->setText(text);
        // What a tool button showing the action takes.
        action->setIconText(StripMnemonic(text));
        break;
    }
    case ControlKind::ListView:
        break;
    }
}

// Only widgets and actions carry a tool tip; any other object is ignored.
void setHint(QObject *o, const QString &hint)
{
    if (auto *w = qobject_cast<QWidget *>(o))
        w->setToolTip(hint);
    else if (auto *a = qobject_cast<QAction *>(o))
        a->setToolTip(hint);
}

QString currentHint(QObject *o)
{
    if (auto *w = qobject_cast<QWidget *>(o))
        return w->toolTip();
    if (auto *a = qobject_cast<QAction *>(o))
        return a->toolTip();
    return QString();
}

// Keys are <prefix>.Columns[i].caption for i from 0. A QTreeWidget keeps its captions in its
// header item. Other views go through their model's header data, which stays as it was in a model
// that does not accept setHeaderData.
void translateColumns(QAbstractItemView *view, const QString &prefix, const Reader &reader)
{
    if (auto *tree = qobject_cast<QTreeWidget *>(view)) {
        QTreeWidgetItem *header = tree->headerItem();
        for (int i = 0; i < tree->columnCount(); ++i) {
            QString text;
            if (reader.read(prefix + QStringLiteral(".Columns[%1].caption").arg(i), header->text(i), text))
                header->setText(i, text);
        }
        return;
    }
    QAbstractItemModel *model = view->model();
    // A view without a model has no columns to translate.
    if (!model)
        return;
    for (int i = 0; i < model->columnCount(); ++i) {
        QString text;
        if (reader.read(prefix + QStringLiteral(".Columns[%1].caption").arg(i),
                        model->headerData(i, Qt::Horizontal).toString(), text))
            model->setHeaderData(i, Qt::Horizontal, text);
    }
}

void translateItems(QGroupBox *group, const QString &prefix, const Reader &reader)
{
    // findChildren searches all descendants, so a radio button nested deeper inside the group also
    // takes an index; items[1] is the second button found.
    const auto buttons = group->findChildren<QRadioButton *>();
    for (int i = 0; i < buttons.size(); ++i) {
        QString text;
        if (reader.read(prefix + QStringLiteral(".items[%1]").arg(i), buttons[i]->text(), text))
            buttons[i]->setText(text);
    }
}

} // namespace

QString StripMnemonic(const QString &caption)
{
    // The East Asian form "text(&X)" loses its whole bracket.
    static const QRegularExpression bracketed(QStringLiteral("\\s*[(\uFF08]&[^&\\s][)\uFF09]"));
    QString text = caption;
    text.remove(bracketed);
    QString out;
    out.reserve(text.size());
    // Each single "&" is dropped and "&&" gives one "&": "Save && E&xit" becomes "Save & Exit",
    // and a trailing lone "&" vanishes.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
            out += QLatin1Char('&');
            ++i;
        }
    }
    // Only one trailing ellipsis is removed: "Open......" keeps "Open...".
    if (out.endsWith(QLatin1String("...")))
        out.chop(3);
    else if (out.endsWith(QChar(0x2026)))
        out.chop(1);
    return out;
}

void ApplyDefaultFont(QWidget *window)
{
    const QFont font(GetDefaultFont(), GetDefaultFontSize());
    window->setFont(font);
    // Menus and other popups are windows of their own and do not inherit the font by themselves.
    for (QWidget *child : window->findChildren<QWidget *>())
        if (child->isWindow())
            child->setFont(font);
}

void TranslateForm(QWidget *window, const TranslateScheme &scheme)
{
    // Only mode A reads the scheme's file; without one there is nothing to open.
    const IniDocument doc = scheme.langFile.isEmpty() ? IniDocument() : LoadLanguageFile(scheme.langFile);
    // A rule's own mode wins; a rule without one uses the scheme's mode.
    const auto readerFor = [&](std::optional<TranslateMode> mode) {
        return Reader(mode.value_or(scheme.mode), &doc);
    };

    if (scheme.setFont)
        ApplyDefaultFont(window);

    if (scheme.captionMode) {
        QString caption;
        // The window caption uses captionMode, independent of the controls' mode, and its key is
        // <windowName>.caption.
        if (Reader(*scheme.captionMode, &doc)
                .read(scheme.windowName + QStringLiteral(".caption"), window->windowTitle(), caption))
            window->setWindowTitle(caption);
    }

    // The list is taken once, before any text changes. findChildren is recursive, so it includes
    // controls inside group boxes, tabs and menus, and actions parented anywhere in the window.
    const QList<QObject *> objects = window->findChildren<QObject *>();
    for (QObject *o : objects) {
        const QString name = o->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        const std::optional<ControlKind> kind = kindOf(o);
        if (!kind)
            continue;
        const TranslateRule *rule = nullptr;
        // There is no break: when several rules name the same kind, the last one in the list
        // applies.
        for (const TranslateRule &r : scheme.rules)
            if (r.kind == *kind)
                rule = &r;
        if (!rule)
            continue;
        if (rule->onlyUnboundMenuItems) {
            // Only actions are filtered here, so a QMenu of kind MenuItem passes. An action for
            // which LinkedAction returns non-null, or whose text is "-", keeps its text.
            auto *action = qobject_cast<QAction *>(o);
            if (action && (LinkedAction(action) || action->text() == QLatin1String("-")))
                continue;
        }
        const Reader reader = readerFor(rule->mode);
        // For a window named Frm_main and a button named btnOk, the keys are
        // Frm_main.btnOk.caption and Frm_main.btnOk.hint.
        const QString prefix = scheme.windowName + QLatin1Char('.') + name;

        // Lists only ever get column captions; the hint and auto-size flags do not apply to them.
        if (*kind == ControlKind::ListView) {
            if (rule->caption)
                translateColumns(static_cast<QAbstractItemView *>(o), prefix, reader);
            continue;
        }
        if (rule->caption) {
            QString text;
            if (reader.read(prefix + QStringLiteral(".caption"), currentText(o, *kind), text)) {
                setText(o, *kind, text);
                // The tool tip follows the caption only when a value was actually set.
                if (rule->hintFromCaption)
                    setHint(o, text);
            }
            // Items are read whether or not the group's own caption was set.
            if (*kind == ControlKind::RadioGroup)
                translateItems(static_cast<QGroupBox *>(o), prefix, reader);
        }
        if (rule->hint) {
            QString hint;
            if (reader.read(prefix + QStringLiteral(".hint"), currentHint(o), hint))
                setHint(o, hint);
        }
        // Runs after the caption is set, so turning auto-size on sizes the box to the translated
        // caption; objects of other classes are unaffected.
        if (rule->autoSize)
            if (auto *box = qobject_cast<Ttntmycheckbox *>(o))
                box->setAutoSize(true);
    }
}
