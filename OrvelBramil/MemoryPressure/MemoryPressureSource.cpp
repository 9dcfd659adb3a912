/*
 * Maps application state changes to two signals: only the active state emits becameActive(), while
 * inactive, hidden and suspended each emit resignedActive(), which can therefore repeat.
 */
#include "OrvelBramil/MemoryPressure/MemoryPressureSource.h"

#include <QGuiApplication>

namespace orvel {

void QtApplicationActivationSource::start() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            emit becameActive();
        else
            emit resignedActive();
    });
}

}  // namespace orvel
