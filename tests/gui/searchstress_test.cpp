// Fifty searches, each cancelled at a random point (the last one left to finish), with warnings
// failing the run and every event to the result list and the status texts checked for its thread.
#include "searchfixture.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

namespace {

// Flags any event that reaches the watched widgets (or their children) off the user-interface thread.
class ThreadWatch : public QObject
{
public:
    explicit ThreadWatch(QList<QWidget *> watched) : m_watched(std::move(watched))
    {
        qApp->installEventFilter(this);
    }
    ~ThreadWatch() override { qApp->removeEventFilter(this); }
    std::atomic<int> offThread{0};

protected:
    bool eventFilter(QObject *object, QEvent *) override
    {
        if (QThread::currentThread() == qApp->thread())
            return false;
        for (QObject *o = object; o; o = o->parent())
            if (m_watched.contains(o))
                ++offThread;
        return false;
    }

private:
    QList<QWidget *> m_watched;
};

class SearchStress : public QObject
{
    Q_OBJECT

public:
    SearchStress(TFrm_main &w, quint32 seed) : m_w(w), m_random(seed) {}

private slots:
    void fiftySearchesCancelledAtRandomPoints()
    {
        QTest::failOnWarning(QRegularExpression(".*"));
        const MainWindowUi &ui = m_w.ui();
        ThreadWatch watch({ui.lv_result, ui.statPanel0, ui.statPanel1});
        TParseURL &crawler = m_w.searchList().crawler();
        m_w.config().MaxPage = 2;
        constexpr int runs = 50;
        for (int run = 1; run <= runs; ++run) {
            ui.edt_key->setText(QStringLiteral("n3 tag%1").arg(run));
            ui.btn_Search->click();
            QVERIFY(crawler.Busy());
            QTest::qWait(int(m_random.bounded(60)));
            if (m_random.bounded(2))
                ui.btn_Search->click(); // ignored while the run goes on
            const bool cancelled = run < runs;
            if (cancelled)
                ui.btnCancel->click();
            QTRY_VERIFY_WITH_TIMEOUT(!crawler.Busy(), 30000);

            // Only this run's results, in the order found, each once.
            const QString tag = QStringLiteral(" #%1").arg(run);
            QStringList expected;
            for (int page = 1; page <= 2; ++page)
                for (int i = 1; i <= 3; ++i)
                    expected << QStringLiteral("Clip %1 & friends").arg(page * 100 + i) + tag;
            QStringList titles;
            for (int i = 0; i < ui.lv_result->topLevelItemCount(); ++i)
                titles << ui.lv_result->topLevelItem(i)->text(ResultListView::Title);
            QCOMPARE(titles, expected.mid(0, titles.size()));
            if (!cancelled)
                QCOMPARE(titles, expected);
            QCOMPARE(ui.statPanel0->text(), cancelled && crawler.Aborted() ? QStringLiteral("Aborted")
                                                                           : QStringLiteral("Search Done"));
            QCOMPARE(ui.statPanel1->text(), QString());
        }
        QCOMPARE(watch.offThread.load(), 0);
    }

private:
    TFrm_main &m_w;
    QRandomGenerator m_random;
};

class SearchStressTest : public SearchWindowTest
{
};

TEST_F(SearchStressTest, FiftySearchesCancelledAtRandomPointsEndWithTheLastRunsRows)
{
    auto w = makeWindow();
    w->ui().cbb_site->setCurrentIndex(1);
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(seed);
    SearchStress stress(*w, seed);
    const char *argv[] = {"gui_tests", "-silent"};
    EXPECT_EQ(QTest::qExec(&stress, 2, const_cast<char **>(argv)), 0);
}

} // namespace

#include "searchstress_test.moc"
