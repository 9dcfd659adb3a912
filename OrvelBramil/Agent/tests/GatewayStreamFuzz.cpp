// The gateway's event stream and the model's tool inputs are outside input:
// reading them must never crash, whatever the chunking, and a decoded tool
// input must decode again unchanged from its own inputJSON. A parser with a
// small limit on an event gives the same events as one without, up to where
// it stops.
#include "OrvelBramil/Agent/EventStreamParser.h"
#include "OrvelBramil/Agent/ModelMessages.h"
#include "OrvelBramil/Agent/ToolArgs.h"
#include "OrvelBramil/Conversation/ChatMessage.h"
#include "OrvelBramil/Foundation/Json.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace orvel;
using namespace orvel::agent;

const ArgsRecord* const kRecords[] = {
    &records::emptyArgs(),   &records::tabID(),         &records::readBrowser(), &records::browserRef(),
    &records::browserType(), &records::browserScroll(), &records::navigate(),    &records::openFile(),
    &records::readSheet(),   &records::writeCells(),    &records::edit(),        &records::exportSlides(),
    &records::newExplorer(), &records::listDirectory(), &records::runCommand(),  &records::askQuestion()};

void checkToolInput(const QJsonValue& input) {
    for (const ArgsRecord* record : kRecords) {
        const auto decoded = decodeArgs(*record, input);
        const auto* args = std::get_if<DecodedArgs>(&decoded);
        if (!args)
            continue;
        const auto reparsed = parseJson(encodeToolInputJSON(*args).toUtf8());
        if (!reparsed)
            std::abort();
        const auto again = decodeArgs(*record, *reparsed);
        if (!std::holds_alternative<DecodedArgs>(again) || std::get<DecodedArgs>(again) != *args)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    EventStreamParser parser;
    const qsizetype cut = bytes.isEmpty() ? 0 : qsizetype(uint8_t(bytes.front())) % (bytes.size() + 1);
    QList<QByteArray> events = parser.feed(bytes.left(cut));
    events += parser.feed(bytes.mid(cut));
    events += parser.finish();
    EventStreamParser bounded(64);
    QList<QByteArray> boundedEvents = bounded.feed(bytes.left(cut));
    boundedEvents += bounded.feed(bytes.mid(cut));
    boundedEvents += bounded.finish();
    if (bounded.overflowed() ? boundedEvents != events.first(std::min(boundedEvents.size(), events.size()))
                             : boundedEvents != events)
        std::abort();
    for (const QByteArray& event : events) {
        const auto value = parseJson(event);
        if (!value)
            continue;
        checkToolInput(*value);
        if (value->isObject())
            checkToolInput(value->toObject().value(QLatin1StringView("input")));
    }
    if (const auto message = decodeMessageLine(bytes))
        (void)toAgentModelMessages({*message});
    return 0;
}
