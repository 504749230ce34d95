// The new-download dialog and the clipboard on a real X server: another program holds the clipboard
// and answers only when the test lets it, or never.
#include "guitestsupport.h"

#include "clipboardreader.h"
#include "tfrm_newdown.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// Another program on the test's X server that holds the clipboard and answers a request only when
// told to.
class ClipboardOwner
{
public:
    ClipboardOwner() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection) != 0)
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_clipboard = atom("CLIPBOARD");
        m_utf8 = atom("UTF8_STRING");
        xcb_set_selection_owner(m_connection, m_window, m_clipboard, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr);
        m_owns = owner && owner->owner == m_window;
        std::free(owner);
    }
    ~ClipboardOwner() { xcb_disconnect(m_connection); }

    bool owns() const { return m_owns; }

    // Whether a request for the clipboard has come (and is not yet answered).
    bool hasRequest()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                m_request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
                m_pending = true;
            }
            std::free(event);
        }
        return m_pending;
    }

    // Answers the request: `text` as UTF-8 when that is what it asks for; refused when `text` is empty
    // or another type is asked for.
    void answer(const QByteArray &text)
    {
        xcb_selection_notify_event_t notify = {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = m_request.time;
        notify.requestor = m_request.requestor;
        notify.selection = m_request.selection;
        notify.target = m_request.target;
        notify.property = XCB_ATOM_NONE;
        if (!text.isEmpty() && m_request.target == m_utf8) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_request.requestor, m_request.property,
                                m_utf8, 8, uint32_t(text.size()), text.constData());
            notify.property = m_request.property;
        }
        char event[32] = {};
        std::memcpy(event, &notify, sizeof notify);
        xcb_send_event(m_connection, 0, m_request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
        xcb_flush(m_connection);
        m_pending = false;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0;
    xcb_atom_t m_utf8 = 0;
    bool m_owns = false;
    bool m_pending = false;
    xcb_selection_request_event_t m_request = {};
};

class ClipboardOnX11 : public ProgramFolderTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "runs on an X server (ctest starts one)";
        ProgramFolderTest::SetUp();
    }
};

// What happens while the clipboard's owner has not answered yet, what it answers, and what the
// address field holds in the end.
struct OwnerCase
{
    const char *name;
    std::function<void(TFrm_newdown &)> meanwhile;
    QByteArray answer; // empty: every request refused
    QString expected;
};

class ClipboardOwnerTest : public ClipboardOnX11, public ::testing::WithParamInterface<OwnerCase>
{
};

} // namespace

TEST_P(ClipboardOwnerTest, TheDialogOpensAtOnceAndTakesTheAddressWhenTheOwnerAnswers)
{
    const OwnerCase &c = GetParam();
    ClipboardOwner owner;
    ASSERT_TRUE(owner.owns());
    TFrm_newdown dialog;
    auto *reader = dialog.findChild<ClipboardReader *>();
    ASSERT_NE(reader, nullptr);
    dialog.edt_url->clear();
    ASSERT_TRUE(dialog.ask(nullptr, {}));
    // The owner has not answered, and the window's thread goes on with its work.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.edt_url->text().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.hasRequest(); }, 10000));
    bool turned = false;
    QTimer::singleShot(0, &dialog, [&] { turned = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, 10000));
    EXPECT_TRUE(reader->waiting());

    if (c.meanwhile)
        c.meanwhile(dialog);
    owner.answer(c.answer);
    // A refused text is asked for once more in the old type.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (owner.hasRequest())
                owner.answer(c.answer);
            return !reader->waiting();
        },
        10000));
    EXPECT_EQ(dialog.edt_url->text(), c.expected);
    dialog.reject();
}

INSTANTIATE_TEST_SUITE_P(
    Owners, ClipboardOwnerTest,
    ::testing::Values(
        OwnerCase{"Address", {}, "http://example.com/clip.flv", "http://example.com/clip.flv"},
        OwnerCase{"NotAnAddress", {}, "clip.flv", ""}, OwnerCase{"Refused", {}, "", ""},
        OwnerCase{"TypedMeanwhile",
                  [](TFrm_newdown &d) { d.edt_url->setText(QStringLiteral("http://typed.example/a.flv")); },
                  "http://example.com/clip.flv", "http://typed.example/a.flv"},
        OwnerCase{"ClosedMeanwhile", [](TFrm_newdown &d) { d.reject(); }, "http://example.com/clip.flv", ""}),
    [](const ::testing::TestParamInfo<OwnerCase> &info) { return std::string(info.param.name); });

TEST_F(ClipboardOnX11, AnOwnerThatNeverAnswersGivesNothingAtTheDeadline)
{
    ClipboardOwner owner;
    ASSERT_TRUE(owner.owns());
    ClipboardReader reader;
    int calls = 0;
    QString text = QStringLiteral("unset");
    reader.request(
        [&](const QString &t) {
            ++calls;
            text = t;
        },
        100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 10000));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(text, QString());
    EXPECT_TRUE(owner.hasRequest()); // it was asked
}
