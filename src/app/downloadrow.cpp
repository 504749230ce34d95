/*
 * Caches a task row's cell texts and tells the listener once per batch of changes, so it can
 * schedule flush. Flush copies only the cells that differ into the item. The state picture is set
 * at once, and deleteRow frees the item and reports it.
 */
#include "downloadrow.h"

#include "reportlistview.h"

#include <QTreeWidgetItem>

DownloadRow::DownloadRow(Listener *listener, QTreeWidgetItem *item, bool quiet)
    : m_listener(listener), m_item(item), m_quiet(quiet)
{
    // Seeds the cache from the item, so writing an unchanged text is no change.
    for (int c = File; c <= Speed; ++c)
        m_cells[c] = item->text(viewColumn(Column(c)));
}

DownloadRow::~DownloadRow()
{
    delete m_item;
}

void DownloadRow::setCellText(Column column, const QString &text)
{
    if (m_cells[column] == text)
        return;
    m_cells[column] = text;
    // After deleteRow, text() still returns new texts, but the listener is told nothing.
    if (!m_item)
        return;
    if (!m_dirty) {
        m_dirty = true;
        m_listener->rowChanged(this);
    }
    if (column == Size)
        m_listener->sizeLearned(this);
}

void DownloadRow::setStateImage(int image)
{
    if (m_item && !m_quiet)
        ReportListView::setRowState(m_item, image);
}

void DownloadRow::deleteRow()
{
    if (!m_item)
        return;
    delete m_item;
    m_item = nullptr;
    m_dirty = false;
    m_listener->rowDeleted(this);
}

void DownloadRow::flush()
{
    m_dirty = false;
    if (!m_item || m_quiet)
        return;
    for (int c = File; c <= Speed; ++c) {
        const int column = viewColumn(Column(c));
        if (m_item->text(column) != m_cells[c])
            m_item->setText(column, m_cells[c]);
    }
}
