#pragma once

#include <QString>

// The list row a conversion job writes to. The job calls it from whichever thread raises the
// converter's events (a worker thread) as well as from the owner's thread; an implementation that
// touches widgets must forward every call to the user-interface thread in the order received
// (queued invocations do), so that the changes land before the job's end message is handled. It
// must not wait for the user-interface thread (no blocking invocation): that thread may be waiting
// for the worker while it releases the job.
class TConRow
{
public:
    // Sub-item columns the job writes.
    enum Column { ColProgress = 3, ColFPS = 4, ColCurrentTime = 5, ColFileSize = 6 };

    virtual ~TConRow() = default;
    virtual void setCellText(int column, const QString &text) = 0;
    // The state picture's index in the shared state image list; -1 for none.
    virtual void setStateImage(int image) = 0;
    // Removes the row from its list. The job makes no further call on it afterwards.
    virtual void deleteRow() = 0;
};
