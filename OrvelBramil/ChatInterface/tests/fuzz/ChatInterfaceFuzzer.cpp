// Feeds model-written text to every parser of the chat: the inline spec parse
// (final and streaming), the Markdown blocks, the reveal's tokens and markup repair.
#include "OrvelBramil/ChatInterface/ChatMarkdown.h"
#include "OrvelBramil/ChatInterface/InlineSpec.h"
#include "OrvelBramil/ChatInterface/StreamingReveal.h"
#include "OrvelBramil/ChatInterface/ThreadActivity.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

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
    orvel::ChatToolPart call;
    call.toolName = QStringLiteral("runCommand");
    call.inputJSON = text;
    orvel::ThreadActivity::chip(call);
    return 0;
}
