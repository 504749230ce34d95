/*
 * Builds the lv_download columns with a progress-bar delegate on Progress, and stores each row's
 * task index under a role of its own in column 0, so that a row leads to its task. selectedRow
 * gives the first selected item.
 */
#include "downloadlistview.h"

#include "progressbardelegate.h"

#include <QHeaderView>

namespace {
constexpr int kJobRole = Qt::UserRole + 101;
}

DownloadListView::DownloadListView(QWidget *parent)
    : ReportListView(QStringLiteral("lv_download"),
                     {{"Title", 100},
                      {"File", 100},
                      {"Type", kDefaultWidth},
                      {"Size", 70},
                      {"Progress", 70},
                      {"Speed", 70},
                      {"Download URL", 200}},
                     parent)
{
    // The address column takes what the others leave.
    header()->setStretchLastSection(true);
    setItemDelegateForColumn(Progress, new ProgressBarDelegate(this));
}

void DownloadListView::setRowJob(QTreeWidgetItem *row, int jobIndex)
{
    if (row)
        row->setData(0, kJobRole, jobIndex);
}

int DownloadListView::rowJob(const QTreeWidgetItem *row)
{
    if (!row)
        return -1;
    bool ok = false;
    const int index = row->data(0, kJobRole).toInt(&ok);
    // A null row, a row never given a task, or data that is not a number all read as -1.
    return ok ? index : -1;
}

QTreeWidgetItem *DownloadListView::selectedRow() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}
