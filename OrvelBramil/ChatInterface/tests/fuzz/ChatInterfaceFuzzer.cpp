// Feeds model-written text to every parser of the chat: the inline spec parse
// (final and streaming), the Markdown blocks, the reveal's tokens and markup
// repair. The text also arrives in pieces, as a streaming reply does: what the
// kept tokens, kept markup counts and kept blocks give must be what reading
// the whole text gives (a difference stops the fuzzer).
#include "OrvelBramil/ChatInterface/ChatMarkdown.h"
#include "OrvelBramil/ChatInterface/IncrementalMarkdown.h"
#include "OrvelBramil/ChatInterface/InlineSpec.h"
#include "OrvelBramil/ChatInterface/StreamingReveal.h"
#include "OrvelBramil/ChatInterface/ThreadActivity.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static bool ready = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
        return true;
    }();
    (void)ready;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    orvel::InlineSpec::parse(text, true);
    orvel::InlineSpec::parse(text, false);
    const orvel::ChatMarkdown::Style style{Qt::black, Qt::blue, Qt::gray, 15};
    orvel::ChatMarkdown::parseBlocks(orvel::StreamingReveal::closeOpenMarkup(text), style);
    orvel::StreamingReveal::snapshot(text, true, QStringLiteral("fuzz"), 20, 1.0);

    // The same text arriving in pieces of a length its first byte picks.
    const qsizetype step = size > 0 ? 1 + data[0] % 13 : 1;
    orvel::ChatMarkdown::IncrementalMarkdown blocks;
    orvel::StreamingReveal::Tokenizer tokens;
    orvel::StreamingReveal::MarkupCloser closer;
    for (qsizetype length = 0;; length = std::min(text.size(), length + step)) {
        const QString piece = text.left(length);
        const QString closing = closer.closing(piece);
        if (piece + closing != orvel::StreamingReveal::closeOpenMarkup(piece))
            std::abort();
        if (tokens.update(piece) != orvel::StreamingReveal::tokenize(piece))
            std::abort();
        if (blocks.parse(piece, closing, style) != orvel::ChatMarkdown::parseBlocks(piece + closing, style))
            std::abort();
        if (length == text.size())
            break;
    }
    orvel::ChatToolPart call;
    call.toolName = QStringLiteral("runCommand");
    call.inputJSON = text;
    orvel::ThreadActivity::chip(call);
    // A stored output, read for whether the call failed.
    call.state = orvel::ChatToolState::OutputAvailable;
    call.outputJSON = text;
    orvel::ThreadActivity::step(orvel::ChatPart(call), false);
    return 0;
}
