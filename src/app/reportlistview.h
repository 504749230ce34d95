#pragma once

#include <QKeySequence>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTreeWidget>

#include <QMenu>
#include <QStyleOptionViewItem>

// A list in report style: one row per item, columns with captions and widths, whole-row selection,
// grid lines, no tree decoration. The lists of the main window derive from it; each adds its own
// columns and behaviour.
//
// Rows are QTreeWidgetItems: column 0 is the row's caption, columns 1.. its cells. A row's state
// picture (see Pictures::stateImage) is the icon of column 0, set with setRowState().
class ReportListView : public QTreeWidget
{
    Q_OBJECT

public:
    struct Column
    {
        const char *caption;
        int width; // pixels; kDefaultWidth for the list's default width
    };
    static constexpr int kDefaultWidth = 50;

    ReportListView(const QString &objectName, const QList<Column> &columns, QWidget *parent = nullptr);

    // Shows `menu` on a right click and handles the shortcuts of its items while the list has the
    // focus (taking precedence over the window's shortcuts, as a focused list's context menu does).
    void setPopupMenu(QMenu *menu);
    QMenu *popupMenu() const { return m_popupMenu; }
    void addPopupShortcut(const QKeySequence &key, QAction *item);

    // State picture of a row (0 none); read back with rowState().
    static void setRowState(QTreeWidgetItem *row, int stateImage);
    static int rowState(const QTreeWidgetItem *row);

    // The report style's grid lines below and right of a cell (for delegates that paint cells).
    static void paintGridLines(QPainter *painter, const QStyleOptionViewItem &option);

    // Adds a row with the given caption and cells.
    QTreeWidgetItem *addRow(const QStringList &cells, int stateImage = 0);

    // The list's hint (tool tip) and whether it is shown.
    void setHint(const QString &hint);
    QString hint() const { return m_hint; }
    void setShowHint(bool on);
    bool showHint() const { return m_showHint; }

signals:
    // A double click on a row.
    void rowActivated(QTreeWidgetItem *row);

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    QAction *popupShortcutFor(const QKeyEvent *e) const;

    QPointer<QMenu> m_popupMenu;
    QList<QPair<QKeySequence, QAction *>> m_popupShortcuts;
    QString m_hint;
    bool m_showHint = false;
};
