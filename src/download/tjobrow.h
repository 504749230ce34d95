#pragma once

#include <QString>

// A download task's row as the job sees it. The front end implements it over its own list item (the
// GUI's list view, vireo-cli's console line, the tests' recorder); the job only writes through it.
// Calls come on the job's thread.
class TJobRow
{
public:
    enum Column { File, Type, Size, Progress, Speed };

    // The state pictures: 1 downloading, 2 idle or stopped, 3 failed, 4 done, 5 waiting.
    virtual ~TJobRow() = default;
    virtual void setCellText(Column column, const QString &text) = 0;
    virtual void setStateImage(int image) = 0;
    // The row goes: its data no longer points at the job and it leaves the list. The job drops its
    // pointer right after and never uses the row again; who frees the object is the front end's choice.
    virtual void deleteRow() = 0;
};
