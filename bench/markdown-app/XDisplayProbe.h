#pragma once

// The key probe's own connection to the X server: it finds a program's window,
// sends keys and clicks to it through XTest as a keyboard and a mouse would,
// and reads the damage XDamage reports on it, timed on the monotonic clock.
// Xlib stays inside the .cpp (its macros clash with Qt's names). One thread.

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

namespace appkeys {

// The monotonic clock in nanoseconds, the time base of every figure here.
qint64 monotonicNanoseconds();

class XDisplayProbe {
public:
    // A key as XTest sends it: a key code with the modifiers held around it.
    struct Key {
        unsigned keycode = 0;
        bool shift = false;
        bool control = false;
    };

    // Damage received on the watched window: when it was read, its rectangle
    // in the window's coordinates.
    struct Damage {
        qint64 atNanoseconds = 0;
        QRect area;
        // No larger than 16 by 64 pixels: a text caret blinking (with the
        // margin an editor repaints around it), not a repaint of text.
        bool isCaretSized() const { return area.width() <= 16 && area.height() <= 64; }
    };

    // Connects to `display` (":N"); error() says why when it could not, or when
    // the server lacks XTest or DAMAGE.
    explicit XDisplayProbe(const QByteArray& display);
    ~XDisplayProbe();
    XDisplayProbe(const XDisplayProbe&) = delete;
    XDisplayProbe& operator=(const XDisplayProbe&) = delete;

    bool isReady() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

    // The largest viewable window whose _NET_WM_PID is `pid`, at the top level
    // or inside a window manager's frame; 0 when there is none.
    unsigned long windowOfProcess(qint64 pid) const;
    // Watches `window`'s damage from now on (no other window's), raises it and
    // gives it the keyboard focus.
    void watch(unsigned long window);
    // The watched window's rectangle on the screen.
    QRect watchedGeometry() const;

    // The key that types `character` on the server's keyboard map (with Shift
    // where the map needs it); nullopt for a character the map lacks.
    std::optional<Key> keyFor(QChar character) const;
    // The key of a keysym ("Escape", "Right", "f"), optionally with Control.
    std::optional<Key> keyNamed(const char* keysym, bool control = false) const;
    void press(const Key& key);
    void release(const Key& key);
    void tap(const Key& key) {
        press(key);
        release(key);
    }
    // Moves the pointer to `point` of the watched window and clicks the first button.
    void click(QPoint point);

    // The next damage of the watched window, waiting at most `timeoutMs`.
    std::optional<Damage> nextDamage(int timeoutMs);
    // Waits until the watched window's program has handled everything sent to
    // it so far (it answered a _NET_WM_PING sent now, as Qt does on its main
    // thread), then reads damage until none but a caret's came for `quietMs`
    // and the clock passed `notBeforeNanoseconds`. False when that took over
    // `timeoutMs`. Appends all damage read to `damaged` when given.
    bool settle(int quietMs, qint64 notBeforeNanoseconds, int timeoutMs, QList<Damage>* damaged = nullptr);

private:
    // Reads events until damage of the watched window comes (returned) or the
    // answer to ping `stamp` does (nullopt, `answered` set); nullopt after `timeoutMs`.
    std::optional<Damage> readUntil(int timeoutMs, long stamp, bool* answered);

    struct Connection;
    std::unique_ptr<Connection> x_;
    QString error_;
};

}  // namespace appkeys
