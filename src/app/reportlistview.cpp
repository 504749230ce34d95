/*
 * Sets up a QTreeWidget as a flat report list with grid lines, and keeps a state number per row
 * under its own role beside the icon. The popup menu's shortcuts are handled on the list: event()
 * claims a registered key first, then keyPressEvent() triggers its action.
 */
#include "reportlistview.h"

#include "pictures.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// The state number is stored apart from the icon so that rowState() reads back the number, not the
// picture.
constexpr int kStateRole = Qt::UserRole + 100;

// Draws the grid lines of the report style below and right of every cell.
class GridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The base draws the cell first, so the grid lines are painted over its background.
        QStyledItemDelegate::paint(painter, option, index);
        ReportListView::paintGridLines(painter, option);
    }
};

} // namespace

ReportListView::ReportListView(const QString &objectName, const QList<Column> &columns, QWidget *parent)
    : QTreeWidget(parent)
{
    setObjectName(objectName);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every column uses this grid delegate unless a column delegate replaces it.
    setItemDelegate(new GridDelegate(this));
    setIconSize(QSize(16, 16));
    setContextMenuPolicy(Qt::DefaultContextMenu);

    QStringList captions;
    for (const Column &c : columns)
        captions << QString::fromUtf8(c.caption);
    setColumnCount(int(columns.size()));
    setHeaderLabels(captions);
    // Stretch is off so the last column keeps its given width instead of filling the view.
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setMinimumSectionSize(8);
    // Widths are applied by index: column i gets columns[i].width.
    for (int i = 0; i < columns.size(); ++i)
        header()->resizeSection(i, columns[i].width);

    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *row) { emit rowActivated(row); });
}

void ReportListView::paintGridLines(QPainter *painter, const QStyleOptionViewItem &option)
{
    // Saving and restoring keeps the pen change out of the rest of the cell's painting.
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight));
    const QRect r = option.rect;
    // Only the bottom and right edges are drawn; the neighbouring cells' lines form the top and
    // left.
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->restore();
}

void ReportListView::setPopupMenu(QMenu *menu)
{
    m_popupMenu = menu;
}

void ReportListView::addPopupShortcut(const QKeySequence &key, QAction *item)
{
    // Duplicate keys are kept; popupShortcutFor() returns the first entry whose action is enabled.
    m_popupShortcuts.append({key, item});
}

void ReportListView::setRowState(QTreeWidgetItem *row, int stateImage)
{
    // A null row is ignored here, and rowState() gives 0 for it.
    if (!row)
        return;
    row->setData(0, kStateRole, stateImage);
    row->setIcon(0, Pictures::stateImage(stateImage));
}

int ReportListView::rowState(const QTreeWidgetItem *row)
{
    return row ? row->data(0, kStateRole).toInt() : 0;
}

QTreeWidgetItem *ReportListView::addRow(const QStringList &cells, int stateImage)
{
    auto *row = new QTreeWidgetItem(this, cells);
    setRowState(row, stateImage);
    return row;
}

void ReportListView::setHint(const QString &hint)
{
    m_hint = hint;
    // Both setters recompute the tool tip, so they may be called in either order.
    setToolTip(m_showHint ? m_hint : QString());
}

void ReportListView::setShowHint(bool on)
{
    m_showHint = on;
    setToolTip(m_showHint ? m_hint : QString());
}

QAction *ReportListView::popupShortcutFor(const QKeyEvent *e) const
{
    // The sequence includes the modifiers, so Ctrl+C matches only an entry registered as Ctrl+C.
    const QKeySequence pressed(e->keyCombination());
    for (const auto &entry : m_popupShortcuts)
        if (entry.first == pressed && entry.second && entry.second->isEnabled())
            return entry.second;
    return nullptr;
}

bool ReportListView::event(QEvent *e)
{
    // Accepting the override makes Qt deliver the key to keyPressEvent() instead of firing a
    // window shortcut.
    if (e->type() == QEvent::ShortcutOverride && popupShortcutFor(static_cast<QKeyEvent *>(e))) {
        e->accept();
        return true;
    }
    return QTreeWidget::event(e);
}

void ReportListView::keyPressEvent(QKeyEvent *e)
{
    if (QAction *item = popupShortcutFor(e)) {
        item->trigger();
        e->accept();
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

void ReportListView::contextMenuEvent(QContextMenuEvent *e)
{
    // Without a popup menu, the base class handles the right click.
    if (!m_popupMenu) {
        QTreeWidget::contextMenuEvent(e);
        return;
    }
    m_popupMenu->popup(e->globalPos());
    e->accept();
}
