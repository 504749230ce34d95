/*
 * Cells show shortened text, while the full play and download addresses are stored under
 * Qt::UserRole. value() returns the stored text where there is one and the shown text otherwise.
 */
#include "resultlistview.h"

namespace {

QString shown(const QString &text)
{
    if (text.size() <= ResultListView::kMaxCellChars)
        return text;
    // For example, a 301-character text becomes its first 299 characters plus the ellipsis, which
    // is 300 in all.
    return text.left(ResultListView::kMaxCellChars - 1) + QChar(0x2026);
}

} // namespace

ResultListView::ResultListView(QWidget *parent)
    : ReportListView(QStringLiteral("lv_result"),
                     {{"Title", 200}, {"Description", 250}, {"Play URL", 100}, {"Download URL", 200}}, parent)
{
    // This overrides the base's single selection.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QList<QTreeWidgetItem *> ResultListView::selectedRowsInOrder() const
{
    QList<QTreeWidgetItem *> rows;
    // The rows are walked in list order, so the result runs top to bottom whatever order they were
    // selected in.
    const int count = topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *row = topLevelItem(i);
        if (row->isSelected())
            rows << row;
    }
    return rows;
}

QTreeWidgetItem *ResultListView::addResult(const QString &title, const QString &description,
                                           const QString &playURL, const QString &downloadURL)
{
    QTreeWidgetItem *row = addRow({shown(title), shown(description), shown(playURL), shown(downloadURL)});
    // Title and description are only cut; only the two address columns keep their whole text.
    row->setData(PlayURL, Qt::UserRole, playURL);
    row->setData(DownloadURL, Qt::UserRole, downloadURL);
    return row;
}

QString ResultListView::value(const QTreeWidgetItem *row, int column)
{
    const QVariant whole = row->data(column, Qt::UserRole);
    return whole.isValid() ? whole.toString() : row->text(column);
}
