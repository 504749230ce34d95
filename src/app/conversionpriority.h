#pragma once

#include <functional>

// Conversions run below the user-interface thread's scheduling priority, so that a window stays quick
// however many conversions keep the processors busy.
//
// On Linux the priority (nice value) belongs to each thread and a new thread inherits its creator's.
// The conversion engine makes its threads in the calls that set a task up (the codecs' own threads)
// and start it (the task's worker, which makes its pipeline threads); those calls run on the
// user-interface thread. creating() runs such a call with the calling thread's name lent to the
// threads it makes, then lowers every thread of that name; lowerCreated() lowers the ones made since
// (the worker's pipeline threads), from any thread. The calling thread's own priority and name stay
// as they were. Raising a priority again needs privileges, so a lowered thread stays lowered.
namespace ConversionPriority {

// The nice value conversion threads run at.
constexpr int kNice = 10;
// The name conversion threads carry (what `top -H` shows).
constexpr const char *kThreadName = "vireo-convert";

// Runs `call` on this thread; the threads it makes, and theirs, run at kNice.
void creating(const std::function<void()> &call);
// Lowers every thread named kThreadName that runs above kNice; any thread may call it.
void lowerCreated();

} // namespace ConversionPriority
