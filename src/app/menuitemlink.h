#pragma once

#include <QString>

class QAction;
class QMenu;
class QToolButton;
class QWidget;

// Menu items and tool buttons bound to an action, each an object of its own with its own name (the
// language file and the translation address it by that name).
//
// A bound item takes the action's caption, shortcut, picture, visibility and enabled state at once
// and again whenever the action changes, and choosing it triggers the action. Its caption may be set
// on its own afterwards (a translation); the action's next change overwrites it. The item's shortcut
// is only shown: the action, added to the window, owns the key, so a key never runs a command twice.

// Appends an item bound to `action` to `menu`.
QAction *AddLinkedMenuItem(QMenu *menu, const QString &name, QAction *action);
// Appends an item of its own (not bound to an action).
QAction *AddMenuItem(QMenu *menu, const QString &name, const QString &caption);
QAction *AddMenuSeparator(QMenu *menu, const QString &name);
// The action an item is bound to, or nullptr.
QAction *LinkedAction(const QAction *item);

// A tool button bound to `action`: the action's picture and enabled state, clicking it triggers the
// action. With an empty `caption` it also shows the action's caption; otherwise its own.
QToolButton *MakeLinkedToolButton(const QString &name, const QString &caption, QAction *action,
                                  QWidget *parent);
