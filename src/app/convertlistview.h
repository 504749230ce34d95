#pragma once

#include "reportlistview.h"

#include <QPointer>

// The conversion list lvFiles: one row per conversion task, read-only, one selected row that stays
// visible without the focus. The Progress cell ("NN%") is drawn as a progress bar. Rows dragged from the
// managed file list (and from nowhere else) can be dropped on it; a drop is announced with
// managedRowsDropped() and adds no row by itself.
class ConvertListView : public ReportListView
{
    Q_OBJECT

public:
    enum Column { Input, TotalTime, InputSize, Output, Progress, FPS, CurrentTime, OutputSize, ColumnCount };

    explicit ConvertListView(QWidget *parent = nullptr);

    // The only list whose rows are accepted.
    void setDropSource(QWidget *source) { m_dropSource = source; }
    // Whether a drag coming from `source` may be dropped here.
    bool acceptsDropFrom(const QObject *source) const { return m_dropSource && source == m_dropSource; }

signals:
    void managedRowsDropped();

protected:
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    bool acceptable(const QDropEvent *e) const;

    QPointer<QWidget> m_dropSource;
};
