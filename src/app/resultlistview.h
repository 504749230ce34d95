#pragma once

#include "reportlistview.h"

// The search result list lv_result: one row per search match, several rows selectable. Filled by the
// search area; a double click asks for the download of the selection (rowActivated).
//
// Texts come from web pages, so a cell shows at most kMaxCellChars characters (laying out longer ones
// would hold the window for seconds); the addresses are kept whole in their rows (value()).
class ResultListView : public ReportListView
{
    Q_OBJECT

public:
    enum Column { Title, Description, PlayURL, DownloadURL, ColumnCount };
    static constexpr int kMaxCellChars = 300;

    explicit ResultListView(QWidget *parent = nullptr);

    // Adds a result row; longer texts are cut to kMaxCellChars, ending in "…".
    QTreeWidgetItem *addResult(const QString &title, const QString &description, const QString &playURL,
                               const QString &downloadURL);
    // The whole value of a cell (for the addresses, also where the cell shows it cut).
    static QString value(const QTreeWidgetItem *row, int column);

    // The selected rows from top to bottom.
    QList<QTreeWidgetItem *> selectedRowsInOrder() const;
};
