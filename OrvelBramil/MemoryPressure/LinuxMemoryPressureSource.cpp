/*
 * Registers two kernel triggers on the pressure file and turns their wake-ups into pressure()
 * signals. start() opens one descriptor per level and attaches a notifier to each that opened, so
 * one level can work without the other. The destructor releases both pairs.
 */
#include "OrvelBramil/MemoryPressure/LinuxMemoryPressureSource.h"

#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace orvel {

LinuxMemoryPressureSource::LinuxMemoryPressureSource(QString path, QObject* parent)
    : MemoryPressureSource(parent), path_(std::move(path)) {}

LinuxMemoryPressureSource::~LinuxMemoryPressureSource() {
    // Notifiers go before their descriptors are closed, so none is left watching a number the
    // system may hand out again.
    delete warningNotifier_;
    delete criticalNotifier_;
    if (warningFd_ >= 0)
        ::close(warningFd_);
    if (criticalFd_ >= 0)
        ::close(criticalFd_);
}

int LinuxMemoryPressureSource::openTrigger(const QByteArray& line) {
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The kernel takes the trigger with its terminating NUL.
    if (::write(fd, line.constData(), size_t(line.size()) + 1) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void LinuxMemoryPressureSource::start() {
    // One open descriptor makes a repeated call a no-op; if both triggers failed, another call
    // tries again.
    if (warningFd_ >= 0 || criticalFd_ >= 0)
        return;
    const QByteArray window = QByteArray::number(windowMicros);
    // With the current constants this line reads "some 150000 2000000": 150 ms of stall within 2
    // s.
    warningFd_ = openTrigger("some " + QByteArray::number(warningStallMicros) + ' ' + window);
    criticalFd_ = openTrigger("full " + QByteArray::number(criticalStallMicros) + ' ' + window);
    // The kernel signals a trigger with POLLPRI, which QSocketNotifier reports
    // as an exception condition.
    if (warningFd_ >= 0) {
        warningNotifier_ = new QSocketNotifier(warningFd_, QSocketNotifier::Exception);
        connect(warningNotifier_, &QSocketNotifier::activated, this,
                [this] { emit pressure(MemoryPressureEvent{true, false}); });
    }
    if (criticalFd_ >= 0) {
        criticalNotifier_ = new QSocketNotifier(criticalFd_, QSocketNotifier::Exception);
        connect(criticalNotifier_, &QSocketNotifier::activated, this,
                [this] { emit pressure(MemoryPressureEvent{false, true}); });
    }
}

int LinuxMemoryPressureSource::activeTriggers() const { return (warningFd_ >= 0) + (criticalFd_ >= 0); }

}  // namespace orvel
