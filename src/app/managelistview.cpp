/*
 * Sets up the managed list as a four-column report view: several rows can be selected and dragged
 * out as copies, but nothing can be dropped onto it.
 */
#include "managelistview.h"

ManageListView::ManageListView(QWidget *parent)
    : ReportListView(QStringLiteral("lv_manage"),
                     {{"File", 200}, {"Title", 200}, {"Type", kDefaultWidth}, {"Folder", 150}}, parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
}
