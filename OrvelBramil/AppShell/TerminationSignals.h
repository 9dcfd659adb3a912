#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace orvel {

// SIGTERM and SIGHUP (a logout, `kill`, a service manager) quit the
// application the way its Quit does, without asking: `quit` runs on the main
// thread, from the event loop, once for the first of them; later ones change
// nothing, so a second signal cannot cut short the writes of the first. The
// handler itself only writes a byte to a socket the event loop watches.
// Programs the application starts get the signals' defaults back. One object
// per process, made once the application object exists; destroying it puts
// the previous dispositions back. Main thread only.
class TerminationSignals : public QObject {
public:
    explicit TerminationSignals(std::function<void()> quit, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void received();

    std::function<void()> quit_;
    QSocketNotifier* notifier_ = nullptr;
    bool quitting_ = false;
};

}  // namespace orvel
