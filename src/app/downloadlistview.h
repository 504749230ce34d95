#pragma once

#include "reportlistview.h"

// The download list lv_download: one row per download task, in the order the tasks were created,
// read-only, one selected row at most. The download area fills the rows; the row's state picture is
// the task's state (Pictures::StateDownloading ...).
//
// Until the download tasks themselves are wired in, the main window reads what it needs from the
// rows: the state picture says whether a task is downloading, and the row's log lines (setRowLog)
// stand for the task's log.
class DownloadListView : public ReportListView
{
    Q_OBJECT

public:
    enum Column { Title, File, Type, Size, Progress, Speed, DownloadURL, ColumnCount };

    explicit DownloadListView(QWidget *parent = nullptr);

    // A task's log lines shown as the list's hint; a row without a log has no task behind it.
    static void setRowLog(QTreeWidgetItem *row, const QStringList &log);
    static bool rowHasLog(const QTreeWidgetItem *row);
    static QStringList rowLog(const QTreeWidgetItem *row);
};
