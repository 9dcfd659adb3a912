// Thread file lines and index texts from disk are outside input: decoding must
// never crash, and whatever decodes must survive a write and a read unchanged.
#include "OrvelBramil/Conversation/ChatMessage.h"
#include "OrvelBramil/Conversation/ThreadSummary.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto message = orvel::decodeMessageLine(bytes)) {
        const auto again = orvel::decodeMessageLine(orvel::encodeMessageLine(*message));
        if (!again || !(*again == *message))
            std::abort();
    }
    const orvel::DecodedThreadIndex index = orvel::decodeThreadIndex(bytes);
    if (orvel::decodeThreadIndex(orvel::encodeThreadIndex(index.summaries)).summaries != index.summaries)
        std::abort();
    return 0;
}
