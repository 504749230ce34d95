#pragma once

#include "reportlistview.h"

// The managed file list lv_manage: finished downloads, several rows selectable, rows can be dragged
// onto the conversion list. Filled by the conversion area; a double click opens the row's file
// (rowActivated).
class ManageListView : public ReportListView
{
    Q_OBJECT

public:
    enum Column { File, Title, Type, Folder, ColumnCount };

    explicit ManageListView(QWidget *parent = nullptr);
};
