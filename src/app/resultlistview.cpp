#include "resultlistview.h"

ResultListView::ResultListView(QWidget *parent)
    : ReportListView(QStringLiteral("lv_result"),
                     {{"Title", 200}, {"Description", 250}, {"Play URL", 100}, {"Download URL", 200}}, parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QList<QTreeWidgetItem *> ResultListView::selectedRowsInOrder() const
{
    QList<QTreeWidgetItem *> rows;
    const int count = topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *row = topLevelItem(i);
        if (row->isSelected())
            rows << row;
    }
    return rows;
}
