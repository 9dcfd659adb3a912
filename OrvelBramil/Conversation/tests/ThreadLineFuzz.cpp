// Thread file lines (messages and growth lines), index texts and chat drafts
// from disk are outside input: decoding must never crash, and whatever decodes must survive
// a write and a read unchanged.
// The skim of very long lines must give the same answer however the line is
// cut into pieces, and a message's own date and role for the line it is
// written as.
#include "OrvelBramil/Conversation/ChatDrafts.h"
#include "OrvelBramil/Conversation/ChatMessage.h"
#include "OrvelBramil/Conversation/ThreadFileLines.h"
#include "OrvelBramil/Conversation/ThreadSummary.h"

#include <cstdint>
#include <cstdlib>

namespace {

orvel::MessageSkim skimmed(QByteArrayView bytes, qsizetype cut) {
    orvel::MessageSkim skim;
    skim.feed(bytes.first(cut));
    skim.feed(bytes.sliced(cut));
    return skim;
}

bool sameSkim(const orvel::MessageSkim& a, const orvel::MessageSkim& b) {
    return a.createdAt() == b.createdAt() && a.role() == b.role();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const orvel::MessageSkim whole = skimmed(bytes, 0);
    if (size > 0 && !sameSkim(whole, skimmed(bytes, qsizetype(data[0] % size))))
        std::abort();
    const auto message = orvel::decodeMessageLine(bytes);
    const auto growth = orvel::decodeGrowthLine(bytes);
    // Decoded once, a line of the file reads as the first of the two readings
    // that reads it.
    const orvel::ThreadLine read = orvel::decodeThreadLine(bytes);
    const auto* readMessage = std::get_if<orvel::ChatMessage>(&read);
    const auto* readGrowth = std::get_if<orvel::ChatMessageGrowth>(&read);
    if (bool(readMessage) != message.has_value() || (readMessage && !(*readMessage == *message)) ||
        bool(readGrowth) != (!message && growth) || (readGrowth && !(*readGrowth == *growth)))
        std::abort();
    if (message) {
        const QByteArray line = orvel::encodeMessageLine(*message);
        const auto again = orvel::decodeMessageLine(line);
        if (!again || !(*again == *message))
            std::abort();
        const orvel::MessageSkim skim = skimmed(line, line.size() / 2);
        if (skim.createdAt() != message->createdAt || skim.role() != message->role)
            std::abort();
    }
    if (growth) {
        const auto again = orvel::decodeGrowthLine(orvel::encodeGrowthLine(*growth));
        if (!again || !(*again == *growth))
            std::abort();
    }
    const orvel::DecodedThreadIndex index = orvel::decodeThreadIndex(bytes);
    if (orvel::decodeThreadIndex(orvel::encodeThreadIndex(index.summaries)).summaries != index.summaries)
        std::abort();
    // A draft read back keeps its text and every file it names.
    if (const auto draft = orvel::decodeChatDraft(bytes)) {
        const auto again = orvel::decodeChatDraft(orvel::encodeChatDraft(*draft));
        if (!again || again->text != draft->text || again->attachments.size() != draft->attachments.size())
            std::abort();
    }
    return 0;
}
