#pragma once

#include "OrvelBramil/MemoryPressure/MemoryPressureSource.h"

#include <QString>

class QSocketNotifier;

namespace orvel {

// Memory pressure from the kernel's pressure stall information: two PSI
// triggers on /proc/pressure/memory, "some" stalls as a warning and "full"
// stalls as critical, each polled through a QSocketNotifier on the main
// thread. Without PSI (old kernel, no permission) it stays silent.
class LinuxMemoryPressureSource : public MemoryPressureSource {
    Q_OBJECT
public:
    // `path` is the pressure file (tests may point elsewhere).
    explicit LinuxMemoryPressureSource(QString path = QStringLiteral("/proc/pressure/memory"),
                                       QObject* parent = nullptr);
    ~LinuxMemoryPressureSource() override;

    void start() override;
    // How many triggers were installed (0 to 2).
    int activeTriggers() const;

    // The trigger lines written to the pressure file: a stall of at least this
    // many microseconds within a two-second window.
    static constexpr int warningStallMicros = 150'000;
    static constexpr int criticalStallMicros = 100'000;
    static constexpr int windowMicros = 2'000'000;

private:
    int openTrigger(const QByteArray& line);

    QString path_;
    int warningFd_ = -1;
    int criticalFd_ = -1;
    QSocketNotifier* warningNotifier_ = nullptr;
    QSocketNotifier* criticalNotifier_ = nullptr;
};

}  // namespace orvel
