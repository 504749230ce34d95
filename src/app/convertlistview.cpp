/*
 * Sets up the conversion list's eight columns and draws the Progress column with a progress-bar
 * delegate. Drops are accepted only from the single source given to setDropSource, and every drag
 * event is checked against it. An accepted drop only emits managedRowsDropped; adding the rows is
 * left to whoever listens.
 */
#include "convertlistview.h"

#include "progressbardelegate.h"

#include <QDropEvent>

ConvertListView::ConvertListView(QWidget *parent)
    : ReportListView(QStringLiteral("lvFiles"),
                     {{"Input", 100},
                      {"Total Time", 65},
                      {"File Size", 55},
                      {"Output", 150},
                      {"Progress", 80},
                      {"FPS", kDefaultWidth},
                      {"Current Time", 80},
                      {"File Size", 55}},
                     parent)
{
    setItemDelegateForColumn(Progress, new ProgressBarDelegate(this));
    setAcceptDrops(true);
    // Drag events arrive at a scroll area's viewport, not at the view itself, so the viewport must
    // accept drops too.
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

bool ConvertListView::acceptable(const QDropEvent *e) const
{
    // With no source set, or once that source is destroyed, every drag is refused.
    return acceptsDropFrom(e->source());
}

void ConvertListView::dragEnterEvent(QDragEnterEvent *e)
{
    if (acceptable(e))
        e->acceptProposedAction();
    else
        e->ignore();
}

void ConvertListView::dragMoveEvent(QDragMoveEvent *e)
{
    if (acceptable(e))
        e->acceptProposedAction();
    else
        e->ignore();
}

void ConvertListView::dropEvent(QDropEvent *e)
{
    if (!acceptable(e)) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    emit managedRowsDropped();
}
