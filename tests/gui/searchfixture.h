#pragma once

// Window tests that reach the video sites: one test web server for the suite, reached through
// http_proxy, so the program's own site addresses are the ones under test.

#include "guitestsupport.h"
#include "parseurl.h"
#include "resultlistview.h"
#include "searchlist.h"
#include "testwebserver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

class SearchWindowTest : public ProgramFolderTest
{
protected:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<TestWebServer>();
        s_proxy = std::make_unique<ScopedHttpProxy>(s_server->proxyAddress());
    }
    static void TearDownTestSuite()
    {
        s_proxy.reset();
        s_server.reset();
    }
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        s_server->clearLog();
    }

    // Requests to `host` seen since the log was cleared, as "path?query".
    static QStringList requests(const QString &host)
    {
        QStringList out;
        for (const QJsonValue &v : s_server->requestLog()) {
            const QJsonObject r = v.toObject();
            if (r["host"].toString() == host)
                out << r["path"].toString() + "?" + r["query"].toString();
        }
        return out;
    }
    // Waits until a request whose "path?query" contains `part` has reached the server.
    static bool waitForRequest(const QString &part, int ms = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QJsonValue &v : s_server->requestLog()) {
                    const QJsonObject r = v.toObject();
                    if ((r["path"].toString() + "?" + r["query"].toString()).contains(part))
                        return true;
                }
                return false;
            },
            ms);
    }

    // Types the keyword, chooses the site and presses Search.
    static void search(TFrm_main &w, int site, const QString &keyword, bool high = false)
    {
        w.ui().cbb_site->setCurrentIndex(site);
        w.ui().chkHigh->setChecked(high);
        w.ui().edt_key->setText(keyword);
        w.ui().btn_Search->click();
    }
    // Runs the event loop until the running search has ended.
    static bool waitForEnd(TFrm_main &w, int ms = 60000)
    {
        return QTest::qWaitFor([&] { return !w.searchList().crawler().Busy(); }, ms);
    }
    // Column `column` of every row of lv_result.
    static QStringList column(TFrm_main &w, int column)
    {
        QStringList out;
        for (int i = 0; i < w.ui().lv_result->topLevelItemCount(); ++i)
            out << w.ui().lv_result->topLevelItem(i)->text(column);
        return out;
    }

    static inline std::unique_ptr<TestWebServer> s_server;
    static inline std::unique_ptr<ScopedHttpProxy> s_proxy;
};

// Records the status texts a search shows, as "panel:text".
struct PanelRecorder
{
    explicit PanelRecorder(TFrm_main &w)
    {
        QObject::connect(
            &w.searchList(), &SearchList::panelChanged, &context,
            [this](int panel, const QString &text) { texts << QString::number(panel) + ":" + text; });
    }
    QObject context;
    QStringList texts;
};
