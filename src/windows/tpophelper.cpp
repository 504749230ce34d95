/*
 * Keeps the popup notices in a column of slots that rises from the bottom-right corner of the work
 * area. ShowPop makes a TPopForm and puts it in the lowest free slot, or queues it when notices
 * already wait or no slot is free. A popup's destructor calls popDestroyed, which frees the slot
 * and, through the event loop, runs placeWaiting, which places waiting popups in order until one
 * does not fit. m_slotUse counts the popups in each slot; m_popups holds the live popups and
 * m_waiting those not yet placed.
 */
#include "tpophelper.h"

#include "droppictures.h"
#include "tpopform.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

TPopHelper::TPopHelper(QObject *owner) : QObject(owner) {}

TPopHelper::~TPopHelper()
{
    // The flag is set before deleting, so each popup's popDestroyed call returns at once instead
    // of changing the lists.
    m_destroying = true;
    const QList<TPopForm *> popups = m_popups;
    m_popups.clear();
    m_waiting.clear();
    qDeleteAll(popups);
}

QRect TPopHelper::workArea() const
{
    QScreen *screen = m_workAreaWindow ? m_workAreaWindow->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

int TPopHelper::ShowPop(const QString &message, const QString &leftText, const QString &rightText)
{
    const int number = m_count++;
    auto *form = new TPopForm(this, number, message, leftText, rightText);
    m_popups << form;
    // Notices wait in order: a new one never overtakes one already waiting.
    if (!m_waiting.isEmpty() || !place(form)) {
        m_waiting << form;
        // One screenful waits at most: the oldest waiting notice gives way (destroying it takes it
        // off both lists).
        while (m_waiting.size() > slotCount())
            delete m_waiting.first();
    }
    return number;
}

int TPopHelper::slotCount() const
{
    // A work area 900 px high with popups 100 px high gives 9 slots; a work area lower than one
    // popup still gives 1.
    return qMax(1, workArea().height() / DropPictures::kPopHeight);
}

bool TPopHelper::place(TPopForm *form)
{
    const QRect area = workArea();
    const int height = DropPictures::kPopHeight;
    const int width = DropPictures::kPopWidth;
    const int available = slotCount();
    int slot = -1;
    for (int i = 0; i < available; ++i) {
        if (i >= m_slotUse.size() || m_slotUse[i] < 1) {
            slot = i;
            break;
        }
    }
    if (slot < 0)
        return false;
    while (m_slotUse.size() <= slot)
        m_slotUse << 0;
    ++m_slotUse[slot];
    form->setSlot(slot);
    const int left = area.x() + area.width() - width - 18;
    const int top = area.y() + area.height() - (slot + 1) * height;
    form->showPop(QRect(left, top, width, height));
    return true;
}

void TPopHelper::placeWaiting()
{
    m_placeScheduled = false;
    while (!m_waiting.isEmpty() && place(m_waiting.first()))
        m_waiting.removeFirst();
}

void TPopHelper::popShown()
{
    if (OnPopShow)
        OnPopShow(this);
}

void TPopHelper::popClosed()
{
    if (OnPopClose)
        OnPopClose(this);
}

void TPopHelper::popDestroyed(TPopForm *form)
{
    if (m_destroying)
        return;
    m_popups.removeOne(form);
    m_waiting.removeOne(form);
    const int slot = form->slot();
    if (slot >= 0 && slot < m_slotUse.size() && m_slotUse[slot] > 0)
        --m_slotUse[slot];
    if (!m_waiting.isEmpty() && !m_placeScheduled) {
        m_placeScheduled = true;
        QMetaObject::invokeMethod(this, &TPopHelper::placeWaiting, Qt::QueuedConnection);
    }
}
