#pragma once

#include "reportlistview.h"

// The download list lv_download: one row per download task, in the order the tasks were created,
// read-only, one selected row at most. The download list (DownloadList) fills the rows; a row's data
// is its task's index in DownJobs, its state picture the task's state (Pictures::StateDownloading
// ...). The Progress column draws a progress bar.
class DownloadListView : public ReportListView
{
    Q_OBJECT

public:
    enum Column { Title, File, Type, Size, Progress, Speed, DownloadURL, ColumnCount };

    explicit DownloadListView(QWidget *parent = nullptr);

    // The index in DownJobs of the row's task; -1 for a row without a task.
    static void setRowJob(QTreeWidgetItem *row, int jobIndex);
    static int rowJob(const QTreeWidgetItem *row);
    // The selected row, or none.
    QTreeWidgetItem *selectedRow() const;
};
