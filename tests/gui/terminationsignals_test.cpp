// The termination signals: which ones the program takes over at start, and the exit's deadline that
// their handler starts by itself.
#include "terminationsignals.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// Keeps the process's handlers and alarm as they were before the test, whatever it does.
class TerminationSignalsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            ::sigaction(kSignals[i], nullptr, &m_saved[i]);
        ::alarm(0);
    }
    void TearDown() override
    {
        ::alarm(0);
        for (int i = 0; i < 3; ++i)
            ::sigaction(kSignals[i], &m_saved[i], nullptr);
    }

    static void setDisposition(int signalNumber, void (*handler)(int))
    {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
    }

    static constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction m_saved[3] = {};
};

// How a signal stands when the program starts, and whether the program takes it over.
struct SignalAtStart
{
    const char *name;
    int signalNumber;
    bool ignoredAtStart;
    bool taken;
};

class SignalAtStartTest : public TerminationSignalsTest, public ::testing::WithParamInterface<SignalAtStart>
{
};

} // namespace

TEST_P(SignalAtStartTest, IgnoredHangUpAndInterruptStayIgnored)
{
    const SignalAtStart &c = GetParam();
    setDisposition(c.signalNumber, c.ignoredAtStart ? SIG_IGN : SIG_DFL);
    {
        TerminationSignals termination;
        QSignalSpy requested(&termination, &TerminationSignals::terminationRequested);
        struct sigaction now = {};
        ::sigaction(c.signalNumber, nullptr, &now);
        EXPECT_EQ(now.sa_handler == SIG_IGN, !c.taken);

        ::raise(c.signalNumber);
        // SIGTERM is always taken; its request comes after any the first signal made.
        if (c.signalNumber != SIGTERM)
            ::raise(SIGTERM);
        const int expected = c.taken && c.signalNumber != SIGTERM ? 2 : 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return requested.size() >= expected; }, 5000));
        QList<int> numbers;
        for (const QList<QVariant> &args : std::as_const(requested))
            numbers.append(args.at(0).toInt());
        const QList<int> want =
            c.taken && c.signalNumber != SIGTERM ? QList<int>{c.signalNumber, SIGTERM} : QList<int>{SIGTERM};
        EXPECT_EQ(numbers, want);
    }
    // The handlers in force before come back.
    struct sigaction after = {};
    ::sigaction(c.signalNumber, nullptr, &after);
    EXPECT_EQ(after.sa_handler, c.ignoredAtStart ? SIG_IGN : SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtStartTest,
                         ::testing::Values(SignalAtStart{"IgnoredHangUp", SIGHUP, true, false},
                                           SignalAtStart{"IgnoredInterrupt", SIGINT, true, false},
                                           SignalAtStart{"IgnoredTerminate", SIGTERM, true, true},
                                           SignalAtStart{"HangUp", SIGHUP, false, true},
                                           SignalAtStart{"Interrupt", SIGINT, false, true}),
                         [](const ::testing::TestParamInfo<SignalAtStart> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(TerminationSignalsTest, TheHandlerStartsTheExitDeadlineEvenWhenNobodyReadsTheRequest)
{
    TerminationSignals termination;
    // The window's thread never turns its event loop here, as when it hangs inside it.
    ::raise(SIGTERM);
    const unsigned left = ::alarm(0);
    EXPECT_GT(left, 0u);
    EXPECT_LE(left, TerminationSignals::ExitDeadlineSeconds);

    // A deadline already running keeps its end.
    ::alarm(1000);
    ::raise(SIGTERM);
    EXPECT_GT(::alarm(0), TerminationSignals::ExitDeadlineSeconds);
}
