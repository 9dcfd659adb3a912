/*
 * Drives another program's window over one X connection and times the repaints that follow. The
 * calls build on each other: isReady() must be true first, and watch() must name the window before
 * click(), nextDamage() or settle() have anything to work on. Input goes out as XTest requests,
 * while nextDamage() and settle() both read through readUntil(), the one place that takes events
 * off the queue. State shared between the calls sits in Connection: the watched window filters
 * damage and addresses pings, and the last ping's stamp tells a current answer from a late one.
 */
#include "XDisplayProbe.h"

#include <algorithm>
#include <ctime>

#include <poll.h>

// After every Qt header: Xlib's macros (None, Bool, KeyPress, ...) would break them.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

namespace appkeys {

qint64 monotonicNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct XDisplayProbe::Connection {
    Display* display = nullptr;
    // The server assigns an extension's event numbers at run time, so readUntil() adds
    // XDamageNotify to this base to recognise one.
    int damageEventBase = 0;
    Atom protocols = 0;
    Atom ping = 0;
    // Raised before each ping, so the first stamp is 1 and 0 stays free to mean "no ping awaited"
    // in readUntil().
    long lastPing = 0;
    Window watched = 0;
    ::Damage damage = 0;
};

namespace {

// A watched window may be gone (its program quit) when its damage is dropped or
// it is looked at: the server's complaint about that is not fatal here.
int ignoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// No method but the destructor checks for a null display, so isReady() has to be asked before the
// others are used.
XDisplayProbe::XDisplayProbe(const QByteArray& display) : x_(std::make_unique<Connection>()) {
    // The handler holds for the whole process, not just this connection. Xlib's default one would
    // exit the program on the first error.
    XSetErrorHandler(ignoreError);
    x_->display = XOpenDisplay(display.constData());
    if (!x_->display) {
        error_ = QStringLiteral("cannot open display %1").arg(QString::fromLocal8Bit(display));
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(x_->display, &event, &error, &major, &minor))
        error_ = QStringLiteral("the X server has no XTEST extension");
    else if (!XDamageQueryExtension(x_->display, &x_->damageEventBase, &error))
        error_ = QStringLiteral("the X server has no DAMAGE extension");
    // A window answers a ping at the root window, to those who select its
    // structure events there (Qt sends it with StructureNotifyMask).
    x_->protocols = XInternAtom(x_->display, "WM_PROTOCOLS", False);
    x_->ping = XInternAtom(x_->display, "_NET_WM_PING", False);
    XSelectInput(x_->display, DefaultRootWindow(x_->display), StructureNotifyMask);
}

XDisplayProbe::~XDisplayProbe() {
    if (!x_->display)
        return;
    // The damage object is freed through the connection, so this comes before closing it.
    if (x_->damage)
        XDamageDestroy(x_->display, x_->damage);
    XCloseDisplay(x_->display);
}

namespace {

// The viewable window among `parent`'s children and theirs (under a window
// manager a program's window is its frame's child) whose _NET_WM_PID is `pid`,
// the largest when there are several; 0 when none.
Window largestWindowOf(Display* d, Window parent, qint64 pid, Atom pidAtom, int depth, long* bestArea) {
    Window root = 0, above = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, parent, &root, &above, &children, &count))
        return 0;
    Window best = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // Skipping an unviewable window skips its children too, which cannot be viewable without
        // it.
        if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool read = XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                             &items, &after, &data) == Success;
        // A window without the property still reads with Success, but with format 0 and no items,
        // hence the checks. Xlib hands out 32-bit items as longs, so the value is read as an
        // unsigned long even where that has 64 bits.
        const bool ours =
            read && data && format == 32 && items == 1 && qint64(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data)
            XFree(data);
        const long area = long(attributes.width) * attributes.height;
        // Strictly larger, so the first of two equal windows wins and one without area is not
        // chosen.
        if (ours && area > *bestArea) {
            best = children[i];
            *bestArea = area;
        } else if (!ours && depth > 0) {
            // bestArea is shared with the inner call, which returns a window only if it beat
            // everything seen so far. After a find of 464000 (800 by 580), a frame holding a 200
            // by 100 window gives 0 and best stays.
            if (const Window inner = largestWindowOf(d, children[i], pid, pidAtom, depth - 1, bestArea))
                best = inner;
        }
    }
    if (children)
        XFree(children);
    return best;
}

}  // namespace

unsigned long XDisplayProbe::windowOfProcess(qint64 pid) const {
    Display* d = x_->display;
    long bestArea = 0;
    return largestWindowOf(d, DefaultRootWindow(d), pid, XInternAtom(d, "_NET_WM_PID", False), 1, &bestArea);
}

void XDisplayProbe::watch(unsigned long window) {
    Display* d = x_->display;
    if (x_->damage)
        XDamageDestroy(d, x_->damage);
    x_->watched = window;
    // Raw rectangles bring an event for each damaged area, with no need to subtract the damage
    // before the next is reported.
    x_->damage = XDamageCreate(d, window, XDamageReportRawRectangles);
    XRaiseWindow(d, window);
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    // Waits until the server has carried out the requests above; False keeps the events already
    // queued.
    XSync(d, False);
}

QRect XDisplayProbe::watchedGeometry() const {
    XWindowAttributes attributes{};
    if (!x_->watched || !XGetWindowAttributes(x_->display, x_->watched, &attributes))
        return {};
    return {attributes.x, attributes.y, attributes.width, attributes.height};
}

std::optional<XDisplayProbe::Key> XDisplayProbe::keyFor(QChar character) const {
    const char16_t unit = character.unicode();
    if (unit < 0x20 || unit > 0x7e)
        return std::nullopt;
    // Printable ASCII: the keysym is the character's code.
    const KeySym symbol = unit;
    // This finds the symbol anywhere in the map, so the two checks below settle whether plain or
    // shifted typing gives it. On a US map "a" is on level 0 and "A" on level 1 of the same key. A
    // symbol on another level or group ends in nullopt.
    const KeyCode code = XKeysymToKeycode(x_->display, symbol);
    if (!code)
        return std::nullopt;
    if (XkbKeycodeToKeysym(x_->display, code, 0, 0) == symbol)
        return Key{code, false, false};
    if (XkbKeycodeToKeysym(x_->display, code, 0, 1) == symbol)
        return Key{code, true, false};
    return std::nullopt;
}

std::optional<XDisplayProbe::Key> XDisplayProbe::keyNamed(const char* keysym, bool control) const {
    const KeySym symbol = XStringToKeysym(keysym);
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(x_->display, symbol);
    if (!code)
        return std::nullopt;
    return Key{code, false, control};
}

// Modifiers go down before the key so that it is read with them. They stay held in the server
// until release() gets the same key.
void XDisplayProbe::press(const Key& key) {
    Display* d = x_->display;
    if (key.control)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), True, CurrentTime);
    if (key.shift)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), True, CurrentTime);
    XTestFakeKeyEvent(d, key.keycode, True, CurrentTime);
    XFlush(d);
}

// Undoes press() in reverse: the key comes up while its modifiers are still held.
void XDisplayProbe::release(const Key& key) {
    Display* d = x_->display;
    XTestFakeKeyEvent(d, key.keycode, False, CurrentTime);
    if (key.shift)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), False, CurrentTime);
    if (key.control)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), False, CurrentTime);
    XFlush(d);
}

void XDisplayProbe::click(QPoint point) {
    Display* d = x_->display;
    const QRect window = watchedGeometry();
    XTestFakeMotionEvent(d, DefaultScreen(d), window.x() + point.x(), window.y() + point.y(), CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
}

// With stamp 0 ping answers are discarded, so nullopt here means only that the time ran out.
std::optional<XDisplayProbe::Damage> XDisplayProbe::nextDamage(int timeoutMs) {
    return readUntil(timeoutMs, 0, nullptr);
}

std::optional<XDisplayProbe::Damage> XDisplayProbe::readUntil(int timeoutMs, long stamp, bool* answered) {
    Display* d = x_->display;
    const qint64 deadline = monotonicNanoseconds() + qint64(timeoutMs) * 1000000;
    for (;;) {
        // The queue is emptied before polling because events Xlib has already read no longer wake
        // the socket. The deadline is checked only after that, so damage already waiting is
        // returned even with a timeout of 0. This call does not flush requests; senders do that
        // themselves.
        while (XEventsQueued(d, QueuedAfterReading) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == ClientMessage && event.xclient.message_type == x_->protocols &&
                Atom(event.xclient.data.l[0]) == x_->ping) {
                // An answer to an earlier ping, from a settle() that timed out, carries a smaller
                // stamp and is dropped.
                if (answered && stamp != 0 && event.xclient.data.l[1] == stamp) {
                    *answered = true;
                    return std::nullopt;
                }
                continue;
            }
            if (event.type != x_->damageEventBase + XDamageNotify)
                continue;
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
            // Events of a window watched earlier may still be queued.
            if (notify.drawable != x_->watched)
                continue;
            return Damage{monotonicNanoseconds(), QRect(notify.area.x, notify.area.y, notify.area.width,
                                                        notify.area.height)};
        }
        const qint64 left = deadline - monotonicNanoseconds();
        if (left <= 0)
            return std::nullopt;
        pollfd socket{ConnectionNumber(d), POLLIN, 0};
        // Rounded down to whole milliseconds but at least 1, so the last fraction does not spin:
        // 2.7 ms left polls for 2, then for 1. The result is not needed, as the loop looks at
        // queue and clock again.
        poll(&socket, 1, int(std::max<qint64>(1, left / 1000000)));
    }
}

bool XDisplayProbe::settle(int quietMs, qint64 notBeforeNanoseconds, int timeoutMs, QList<Damage>* damaged) {
    Display* d = x_->display;
    // Widened before multiplying: as an int the product would overflow from 2148 ms on.
    const qint64 quiet = qint64(quietMs) * 1000000;
    const qint64 deadline = monotonicNanoseconds() + qint64(timeoutMs) * 1000000;
    const auto count = [damaged](const Damage& damage) {
        if (damaged)
            damaged->append(damage);
    };
    // The ping is handled after every event sent before it, keys included.
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = x_->watched;
    ping.xclient.message_type = x_->protocols;
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = long(x_->ping);
    ping.xclient.data.l[1] = ++x_->lastPing;
    ping.xclient.data.l[2] = long(x_->watched);
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(d, x_->watched, False, NoEventMask, &ping);
    XFlush(d);
    // readUntil() also returns for each piece of damage, so it is called again until the answer
    // comes. Both phases share one deadline.
    for (bool answered = false; !answered;) {
        const int left = int((deadline - monotonicNanoseconds()) / 1000000);
        if (left <= 0)
            return false;
        if (const std::optional<Damage> damage = readUntil(left, x_->lastPing, &answered))
            count(*damage);
    }
    // Quiet is counted from the answer at the earliest; damage read before it is recorded but does
    // not matter here.
    qint64 lastDamage = monotonicNanoseconds();
    for (;;) {
        const qint64 now = monotonicNanoseconds();
        if (now >= notBeforeNanoseconds && now - lastDamage >= quiet)
            return true;
        if (now >= deadline)
            return false;
        // Sleeps until both conditions could hold, but not past the deadline. With 30 ms to
        // notBeforeNanoseconds, 40 ms of quiet missing and 25 ms to the deadline, it waits 25.
        const qint64 wait = std::min(std::max(notBeforeNanoseconds - now, lastDamage + quiet - now), deadline - now);
        if (const std::optional<Damage> damage = nextDamage(int(std::max<qint64>(1, wait / 1000000)))) {
            // A blinking caret would otherwise restart the quiet period each time and could keep
            // it from ever ending. Its damage is still appended below.
            if (!damage->isCaretSized())
                lastDamage = damage->atNanoseconds;
            count(*damage);
        }
    }
}

}  // namespace appkeys
