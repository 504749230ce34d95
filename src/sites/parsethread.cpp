/*
 * Runs the owning crawler's page loop on this worker thread.
 */
#include "parsethread.h"

#include "parseurl.h"

TParseThread::TParseThread(TParseURL *owner) : m_owner(owner) {}

void TParseThread::run()
{
    m_owner->runWorker();
}
