/*
 * Builds the live reply's reveal keys, so part 3 gives "live-tail-3", and resets them by prefix.
 */
#include "OrvelBramil/ChatInterface/LiveTailReveal.h"

#include "OrvelBramil/ChatInterface/StreamingReveal.h"
#include "OrvelBramil/Conversation/StreamTail.h"

namespace orvel::LiveTailReveal {

QString key(int partIndex) {
    return keyPrefix + QLatin1Char('-') + QString::number(partIndex);
}

QMetaObject::Connection resetOnNewTurns(StreamTail& stream) {
    // The stream is also the context object, so the connection ends with it.
    return QObject::connect(&stream, &StreamTail::generationChanged, &stream,
                            [] { StreamingReveal::resetKeysWithPrefix(keyPrefix + QLatin1Char('-'), StreamingReveal::uptimeNow()); });
}

}  // namespace orvel::LiveTailReveal
