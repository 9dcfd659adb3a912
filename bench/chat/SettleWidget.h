#pragma once

// What the widget benchmarks count as one frame: posted work, layout and
// deferred deletes run, then a paint.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace orvel::bench {

inline void process() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Lets posted work run, then paints what the widget shows into a picture (a
// paint that happens whether or not the platform exposes the window).
inline void settle(QWidget& widget) {
    process();
    benchmark::DoNotOptimize(widget.grab().isNull());
}

}  // namespace orvel::bench
