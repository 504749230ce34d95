/*
 * Reads the clipboard on X11 without blocking. The first request creates an input-only window,
 * interns the atoms and installs a native event filter. request asks the owner to convert
 * CLIPBOARD to UTF8_STRING into this window's property. The filter catches the matching
 * SelectionNotify, and then either reads the property, retries as STRING, or finishes empty.
 * finish stops the deadline timer and runs the pending callback once. The timer's timeout calls
 * finish with "". Clearing m_done is what makes any later answer be ignored.
 */
#include "clipboardreader.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#ifdef VIREO_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace {

#ifdef VIREO_HAVE_XCB
xcb_connection_t *programConnection()
{
    // Under any other platform plugin there is no X connection to use.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    // A blocking round trip to the X server. The reply is freed with free, and a failure gives
    // XCB_ATOM_NONE.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The most bytes of text taken (in 32-bit units, as the server counts them).
constexpr uint32_t kMaxTextUnits = 64 * 1024;
#endif

} // namespace

ClipboardReader::ClipboardReader(QObject *parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { finish(QString()); });
}

ClipboardReader::~ClipboardReader()
{
    // The filter is removed only if it was installed, and only while the application object still
    // exists.
    if (m_filtering && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
#ifdef VIREO_HAVE_XCB
    if (m_window != 0) {
        if (xcb_connection_t *connection = programConnection()) {
            xcb_destroy_window(connection, m_window);
            xcb_flush(connection);
        }
    }
#endif
}

void ClipboardReader::request(Done done, int timeoutMs)
{
    // Drops any pending request first. Once m_done is cleared, the filter ignores that request's
    // answer.
    m_done = nullptr;
    m_deadline.stop();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!prepareX11() || clipboard->ownsClipboard()) {
        const QString text = clipboard->text();
        if (done)
            done(text);
        return;
    }
    // m_done is set before convert, so the case of a lost connection in convert still delivers ""
    // to this callback.
    m_done = std::move(done);
    m_deadline.start(timeoutMs);
    convert(m_utf8Atom);
}

bool ClipboardReader::prepareX11()
{
#ifdef VIREO_HAVE_XCB
    if (m_window != 0)
        return true;
    xcb_connection_t *connection = programConnection();
    if (!connection)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return false;
    m_clipboardAtom = internAtom(connection, "CLIPBOARD");
    m_utf8Atom = internAtom(connection, "UTF8_STRING");
    m_incrAtom = internAtom(connection, "INCR");
    m_propertyAtom = internAtom(connection, "_VIREO_CLIPBOARD_TEXT");
    // INCR is not required. If it is missing, its atom stays NONE and the INCR comparison in
    // readAnswer never matches.
    if (m_clipboardAtom == XCB_ATOM_NONE || m_utf8Atom == XCB_ATOM_NONE || m_propertyAtom == XCB_ATOM_NONE)
        return false;
    const xcb_window_t window = xcb_generate_id(connection);
    // A 1x1 window that is never mapped. It exists only as the requestor that receives the owner's
    // answer.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    m_window = window;
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_filtering = true;
    return true;
#else
    return false;
#endif
}

void ClipboardReader::convert(quint32 target)
{
#ifdef VIREO_HAVE_XCB
    xcb_connection_t *connection = programConnection();
    if (!connection) {
        finish(QString());
        return;
    }
    m_target = target;
    // Clears the property first, so a value left from an earlier answer is never taken as the new
    // one.
    xcb_delete_property(connection, m_window, m_propertyAtom);
    xcb_convert_selection(connection, m_window, m_clipboardAtom, target, m_propertyAtom, XCB_CURRENT_TIME);
    xcb_flush(connection);
#else
    Q_UNUSED(target);
#endif
}

bool ClipboardReader::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
#ifdef VIREO_HAVE_XCB
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The mask strips the bit set on events sent by another client, which is how owners deliver
    // SelectionNotify.
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
    if (notify->requestor != m_window)
        return false;
    // An answer to a request given up (or replaced) is dropped; so is one for another type.
    if (m_done && notify->selection == m_clipboardAtom && notify->target == m_target) {
        if (notify->property != XCB_ATOM_NONE)
            readAnswer(notify->property);
        else if (m_target == m_utf8Atom)
            convert(XCB_ATOM_STRING); // an owner of the old kind
        else
            finish(QString());
    }
    // Every SelectionNotify for this window is consumed, including those that were dropped.
    return true;
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
    return false;
#endif
}

void ClipboardReader::readAnswer(quint32 property)
{
#ifdef VIREO_HAVE_XCB
    xcb_connection_t *connection = programConnection();
    if (!connection) {
        finish(QString());
        return;
    }
    // A round trip to the X server only, not to the clipboard's owner.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 1, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxTextUnits),
        nullptr);
    QString text;
    // Only 8-bit data that arrived whole is taken. INCR transfers and texts longer than
    // kMaxTextUnits * 4 = 262144 bytes (bytes_after > 0) give "".
    if (reply && reply->format == 8 && reply->type != m_incrAtom && reply->bytes_after == 0) {
        const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        text = reply->type == XCB_ATOM_STRING ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
    }
    std::free(reply);
    finish(text);
#else
    Q_UNUSED(property);
#endif
}

void ClipboardReader::finish(const QString &text)
{
    m_deadline.stop();
    // The callback is moved out before it runs, so it can call request() again without being
    // overwritten or run twice.
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(text);
}
