#pragma once

#include "reportlistview.h"

// The search result list lv_result: one row per search match, several rows selectable. Filled by the
// search area; a double click asks for the download of the selection (rowActivated).
class ResultListView : public ReportListView
{
    Q_OBJECT

public:
    enum Column { Title, Description, PlayURL, DownloadURL, ColumnCount };

    explicit ResultListView(QWidget *parent = nullptr);

    // The selected rows from top to bottom.
    QList<QTreeWidgetItem *> selectedRowsInOrder() const;
};
