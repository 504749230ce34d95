// The drop window and the popups on a real X server without window manager or compositor: where the
// server says they are, that the drop window comes back on top when another program covers it, that
// the mouse moves it, and that neither takes the input focus.
#include "droptestsupport.h"
#include "programstart.h"

#include "staysontop.h"
#include "tpopform.h"
#include "tpophelper.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// A client of its own on the test's X server: the "other program" that covers windows and the user's
// hand on the mouse.
class XClient
{
public:
    XClient() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection) == 0)
            m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    }
    ~XClient() { xcb_disconnect(m_connection); }

    bool ok() const { return m_screen != nullptr; }
    xcb_window_t root() const { return m_screen->root; }

    // The window's place on the screen, as the server has it.
    QRect geometry(xcb_window_t window) const
    {
        xcb_get_geometry_reply_t *g =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        xcb_translate_coordinates_reply_t *t = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, root(), 0, 0), nullptr);
        QRect r;
        if (g && t)
            r = QRect(t->dst_x, t->dst_y, g->width, g->height);
        std::free(g);
        std::free(t);
        return r;
    }

    // The top-level windows, bottom first.
    QList<xcb_window_t> stacking() const
    {
        QList<xcb_window_t> list;
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root()), nullptr);
        if (!tree)
            return list;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            list << children[i];
        std::free(tree);
        return list;
    }

    // A 32-bit CARDINAL property of the window, or -1.
    qint64 cardinal(xcb_window_t window, const char *name) const
    {
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 1, uint16_t(strlen(name)), name), nullptr);
        if (!atom)
            return -1;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        std::free(atom);
        qint64 value = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            value = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
        std::free(reply);
        return value;
    }

    // A text property of the window (any type), as its bytes.
    QByteArray text(xcb_window_t window, const char *name) const
    {
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 1, uint16_t(strlen(name)), name), nullptr);
        if (!atom)
            return QByteArray();
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        std::free(atom);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }

    xcb_window_t inputFocus() const
    {
        xcb_get_input_focus_reply_t *f =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const xcb_window_t focus = f ? f->focus : XCB_NONE;
        std::free(f);
        return focus;
    }

    // Maps a plain window of this client over `rect` (with no window manager it goes on top).
    xcb_window_t cover(const QRect &rect)
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const uint32_t values[] = {m_screen->white_pixel};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, root(), int16_t(rect.x()),
                          int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(m_connection, window);
        xcb_flush(m_connection);
        return window;
    }

    void pointerTo(const QPoint &p)
    {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(), int16_t(p.x()),
                            int16_t(p.y()), 0);
        xcb_flush(m_connection);
    }
    void button(bool down)
    {
        xcb_test_fake_input(m_connection, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t *m_connection;
    xcb_screen_t *m_screen = nullptr;
};

class DropWindowOnX11 : public DropWindowFixture
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "runs on an X server (ctest starts one)";
        DropWindowFixture::SetUp();
        ASSERT_TRUE(x.ok());
    }
    static xcb_window_t idOf(QWidget *w) { return xcb_window_t(w->winId()); }
    // Waits until the server has done what was asked and Qt has seen the answers.
    static void sync() { QTest::qWait(150); }

    XClient x;
};

} // namespace

TEST_F(DropWindowOnX11, SitsAtItsPlaceWithoutFrame)
{
    makeDrag();
    sync();
    EXPECT_EQ(x.geometry(idOf(drag.get())), QRect(896, 30, 32, 32));
    // Half transparent for a compositor (190 of 255); without one the server draws it opaque.
    EXPECT_NEAR(double(x.cardinal(idOf(drag.get()), "_NET_WM_WINDOW_OPACITY")) / 0xffffffffu, 190 / 255.0,
                0.01);
}

TEST_F(DropWindowOnX11, ComesBackOnTopWhenAnotherProgramCoversIt)
{
    makeDrag();
    sync();
    const xcb_window_t own = idOf(drag.get());
    const xcb_window_t cover = x.cover(QRect(880, 20, 100, 100));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return x.stacking().indexOf(own) > x.stacking().indexOf(cover); }, 3000));
    EXPECT_GE(drag->staysOnTop()->raiseCount(), 1);
    // A second cover a while later is answered the same way.
    QTest::qWait(300);
    const xcb_window_t again = x.cover(QRect(850, 0, 200, 200));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return x.stacking().indexOf(own) > x.stacking().indexOf(again); }, 3000));
}

TEST_F(DropWindowOnX11, FollowsTheMouse)
{
    makeDrag();
    sync();
    x.pointerTo(QPoint(912, 46));
    sync();
    x.button(true);
    sync();
    x.pointerTo(QPoint(900, 60));
    sync();
    x.pointerTo(QPoint(700, 300));
    sync();
    x.button(false);
    sync();
    EXPECT_EQ(x.geometry(idOf(drag.get())), QRect(896 - 212, 30 + 254, 32, 32));
    EXPECT_EQ(drag->pos(), QPoint(896 - 212, 30 + 254));
}

TEST_F(DropWindowOnX11, TwoPopupsStackAtTheBottomRight)
{
    makeDrag();
    drag->phlpr1->AnimateTime = 100;
    drag->ShowNotice(1, QStringLiteral("/x/a.flv"), QStringLiteral("a\rDownload completed."));
    drag->ShowNotice(2, QStringLiteral("/x/a.avi"), QStringLiteral("a.avi\rConverting completed."));
    const QList<TPopForm *> popups = drag->phlpr1->popups();
    ASSERT_EQ(popups.size(), 2);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return x.geometry(idOf(popups[0])) == QRect(805, 652, 201, 116); }, 3000));
    EXPECT_EQ(x.geometry(idOf(popups[0])), QRect(805, 652, 201, 116));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return x.geometry(idOf(popups[1])) == QRect(805, 536, 201, 116); }, 3000));
    EXPECT_EQ(x.geometry(idOf(popups[1])), QRect(805, 536, 201, 116));
}

TEST_F(DropWindowOnX11, NeitherTheDropWindowNorThePopupsTakeTheFocus)
{
    main = std::make_unique<MainStandIn>();
    main->move(100, 100);
    QWidget *edit = focusedEditInMain();
    EXPECT_TRUE(QTest::qWaitFor([&] { return x.inputFocus() == idOf(main.get()); }, 3000));
    EXPECT_EQ(x.inputFocus(), idOf(main.get()));

    makeDrag();
    drag->phlpr1->AnimateTime = 50;
    drag->ShowNotice(1, QStringLiteral("/x/a.flv"), QStringLiteral("a"));
    drag->ShowNotice(1, QStringLiteral("/x/b.flv"), QStringLiteral("b"));
    sync();
    // A click on the drop window and one on a popup's message.
    x.pointerTo(QPoint(912, 46));
    sync();
    x.button(true);
    x.button(false);
    sync();
    x.pointerTo(QPoint(805 + 30, 652 + 45));
    sync();
    x.button(true);
    x.button(false);
    sync();
    EXPECT_EQ(x.inputFocus(), idOf(main.get()));
    EXPECT_EQ(QGuiApplication::focusWindow(), main->windowHandle());
    EXPECT_EQ(QApplication::focusWidget(), edit);
}

TEST_F(DropWindowOnX11, WindowTitlesAreExactlyTheirOwn)
{
    const bool quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
    PrepareApplication(); // as the program's start does
    makeDrag();
    drag->phlpr1->AnimateTime = 0;
    drag->ShowNotice(1, QStringLiteral("/x/a.flv"), QStringLiteral("a"));
    const QList<TPopForm *> popups = drag->phlpr1->popups();
    ASSERT_EQ(popups.size(), 1);
    sync();
    for (const char *property : {"_NET_WM_NAME", "WM_NAME"}) {
        EXPECT_EQ(x.text(idOf(drag.get()), property), QByteArray("Drag Zovira Download")) << property;
        EXPECT_EQ(x.text(idOf(popups[0]), property), QByteArray("PopForm0")) << property;
    }
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
}
