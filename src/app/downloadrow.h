#pragma once

#include "tjobrow.h"

#include <QString>

class QTreeWidgetItem;

// A download task's row as its job writes it, over one item of lv_download. Cell texts are remembered
// at once and reach the item when the list repaints its rows (at most ten times a second), so a task
// that reports every block of data costs no more drawing than one that reports once a second; the
// state picture and the row's removal take effect at once.
class DownloadRow : public TJobRow
{
public:
    // Told about cell writes (to schedule a repaint, and the Size cell to save the task list).
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void rowChanged(DownloadRow *row) = 0;
        virtual void sizeLearned(DownloadRow *row) = 0;
        virtual void rowDeleted(DownloadRow *row) = 0;
    };

    // `item` belongs to the list view; `quiet` rows never touch it after creation (the benchmark's
    // baseline of rows that draw nothing).
    DownloadRow(Listener *listener, QTreeWidgetItem *item, bool quiet = false);
    ~DownloadRow() override;

    void setCellText(Column column, const QString &text) override;
    void setStateImage(int image) override;
    void deleteRow() override;

    // The newest text of a cell, shown or not yet.
    QString text(Column column) const { return m_cells[column]; }
    // The list item, none once the row is gone.
    QTreeWidgetItem *item() const { return m_item; }
    // Brings the item's cells up to the newest texts.
    void flush();

    // The list view column of a job's cell (the caption is column 0).
    static int viewColumn(Column column) { return int(column) + 1; }

private:
    Listener *m_listener;
    QTreeWidgetItem *m_item;
    bool m_quiet;
    bool m_dirty = false;
    QString m_cells[Speed + 1];
};
