/*
 * Paints a cell whose text is a percentage, such as "42.5%", as a progress bar showing that text.
 * Any other non-empty text is painted the usual way, and an empty cell gets only its background.
 * Every path ends by drawing the report view's grid lines over the cell.
 */
#include "progressbardelegate.h"

#include "reportlistview.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

double ProgressBarDelegate::percentOf(const QString &text)
{
    const QString t = text.trimmed();
    if (!t.endsWith(QLatin1Char('%')))
        return -1;
    // A comma is accepted as the decimal point. Example: " 42,5 % " becomes "42,5", then 42.5.
    // "150%" gives 100. Text that is not a number, or is NaN, gives -1.
    QString number = t.chopped(1).trimmed();
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !(value == value))
        return -1;
    return qBound(0.0, value, 100.0);
}

void ProgressBarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const double percent = percentOf(item.text);
    if (!item.text.isEmpty() && percent < 0) {
        QStyledItemDelegate::paint(painter, option, index);
        ReportListView::paintGridLines(painter, option);
        return;
    }
    QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, item.widget);
    if (!item.text.isEmpty()) {
        QStyleOptionProgressBar bar;
        if (item.widget)
            bar.initFrom(item.widget);
        bar.rect = item.rect.adjusted(1, 1, -2, -2);
        bar.palette = item.palette;
        bar.fontMetrics = item.fontMetrics;
        bar.direction = item.direction;
        bar.state = (item.state & QStyle::State_Enabled) | QStyle::State_Horizontal;
        bar.minimum = 0;
        bar.maximum = 1000;
        // The range 0 to 1000 keeps tenths of a percent, rounded: 42.5 gives 425 and 42.46 gives
        // 425.
        bar.progress = int(percent * 10 + 0.5);
        bar.text = item.text;
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        painter->save();
        painter->setFont(item.font);
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, nullptr);
        painter->restore();
    }
    ReportListView::paintGridLines(painter, option);
}
