#include "resultlistview.h"

ResultListView::ResultListView(QWidget *parent)
    : ReportListView(QStringLiteral("lv_result"),
                     {{"Title", 200}, {"Description", 250}, {"Play URL", 100}, {"Download URL", 200}}, parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}
