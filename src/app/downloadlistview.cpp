#include "downloadlistview.h"

#include <QHeaderView>

namespace {
constexpr int kLogRole = Qt::UserRole + 101;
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
}

void DownloadListView::setRowLog(QTreeWidgetItem *row, const QStringList &log)
{
    if (row)
        row->setData(0, kLogRole, log);
}

bool DownloadListView::rowHasLog(const QTreeWidgetItem *row)
{
    return row && row->data(0, kLogRole).isValid();
}

QStringList DownloadListView::rowLog(const QTreeWidgetItem *row)
{
    return row ? row->data(0, kLogRole).toStringList() : QStringList();
}
