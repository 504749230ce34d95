#pragma once

#include <QStyledItemDelegate>

// Draws a list cell that holds a percentage ("42.5%", "0%", with the user's decimal separator) as the
// style's progress bar filled to it, with the cell's text on the bar, and the report style's grid
// lines around it. An empty cell draws nothing but its background; a text that is no percentage is
// drawn as plain text. Used by the download list's Progress column and the conversion list's.
class ProgressBarDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // The percentage a cell text stands for (0 to 100), or -1 when it stands for none.
    static double percentOf(const QString &text);
};
