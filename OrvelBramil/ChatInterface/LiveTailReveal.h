#pragma once

#include <QMetaObject>
#include <QString>

namespace orvel {

class StreamTail;

// The live reply's texts reveal under keys "live-tail-<part index>", the same in
// every turn. A new turn must start its reveal from zero, so every change of the
// stream's generation (a turn started or stopped) resets those keys.
namespace LiveTailReveal {

inline const QString keyPrefix = QStringLiteral("live-tail");

// The reveal key of the live reply's text part at `partIndex`.
QString key(int partIndex);

// Connects the reset to the stream; the connection lives as long as the stream.
QMetaObject::Connection resetOnNewTurns(StreamTail& stream);

}  // namespace LiveTailReveal
}  // namespace orvel
