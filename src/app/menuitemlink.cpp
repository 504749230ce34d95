/*
 * Builds menu items and tool buttons that follow a QAction. Each one is a separate object with its
 * own name, takes its starting state from the action, updates through the action's changed signal,
 * and triggers the action when chosen. A bound menu item also keeps the action in a dynamic
 * property, so LinkedAction can find it later. Every connection uses the item or button as its
 * context (or the action, for triggering), so it ends when either side is destroyed.
 */
#include "menuitemlink.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <memory>

namespace {
// The dynamic property that holds a menu item's action; AddLinkedMenuItem writes it and
// LinkedAction reads it.
const char kLinkedActionProperty[] = "vireoLinkedAction";

void copyFromAction(QAction *item, const QAction *action)
{
    item->setText(action->text());
    item->setIcon(action->icon());
    item->setEnabled(action->isEnabled());
    item->setShortcut(action->shortcut());
}
} // namespace

QAction *AddLinkedMenuItem(QMenu *menu, const QString &name, QAction *action)
{
    auto *item = new QAction(menu);
    item->setObjectName(name);
    // Shown in the menu only; the window's action handles the key.
    item->setShortcutContext(Qt::WidgetShortcut);
    // Stored as a QObject pointer, because LinkedAction reads it back with value<QObject *>() and
    // then qobject_cast.
    item->setProperty(kLinkedActionProperty, QVariant::fromValue(static_cast<QObject *>(action)));
    copyFromAction(item, action);
    // Only what changed on the action is passed on, so an item's own (translated) caption stays until
    // the action's caption itself changes.
    struct Last
    {
        QString text;
        QKeySequence shortcut;
        bool enabled;
    };
    // Shared with the lambda so the last values seen persist between changed signals. Example: the
    // item's text is set to a translation, then the action is only disabled; action->text() still
    // equals last->text, so the translation stays and only the enabled state is passed on.
    auto last = std::make_shared<Last>(Last{action->text(), action->shortcut(), action->isEnabled()});
    QObject::connect(action, &QAction::changed, item, [item, action, last] {
        if (action->text() != last->text)
            item->setText(last->text = action->text());
        if (action->shortcut() != last->shortcut)
            item->setShortcut(last->shortcut = action->shortcut());
        if (action->isEnabled() != last->enabled)
            item->setEnabled(last->enabled = action->isEnabled());
        // The picture is not compared, so every change of the action sets it again.
        item->setIcon(action->icon());
    });
    // Choosing the item runs the action itself, so the action's own triggered handlers do the
    // work.
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
    menu->addAction(item);
    return item;
}

QAction *AddMenuItem(QMenu *menu, const QString &name, const QString &caption)
{
    auto *item = new QAction(caption, menu);
    item->setObjectName(name);
    menu->addAction(item);
    return item;
}

QAction *AddMenuSeparator(QMenu *menu, const QString &name)
{
    QAction *separator = menu->addSeparator();
    separator->setObjectName(name);
    return separator;
}

QAction *LinkedAction(const QAction *item)
{
    // A null item, an item without the property, or one whose stored object is not a QAction all
    // give nullptr.
    return item ? qobject_cast<QAction *>(item->property(kLinkedActionProperty).value<QObject *>()) : nullptr;
}

QToolButton *MakeLinkedToolButton(const QString &name, const QString &caption, QAction *action,
                                  QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    // With no caption of its own, setDefaultAction lets the button follow the action entirely,
    // text included.
    if (caption.isEmpty()) {
        button->setDefaultAction(action);
        return button;
    }
    button->setText(caption);
    button->setIcon(action->icon());
    button->setEnabled(action->isEnabled());
    // With its own caption, only the picture, enabled state and visibility follow later changes.
    // Visibility is applied only on a change, not when the button is created.
    QObject::connect(action, &QAction::changed, button, [button, action] {
        button->setIcon(action->icon());
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
    });
    QObject::connect(button, &QToolButton::clicked, action, [action] { action->trigger(); });
    return button;
}
