#pragma once

// One read of the stand-in's next scripted answer by our model client alone,
// as a measuring child of the agent benchmarks runs it: the 34 tools (no
// workspace, so a call is answered at once), one step, a sink that only
// counts. Prints one JSON line, as the reference script prints its own: the
// milliseconds from the call to the end of the stream, the deltas and
// characters seen, the part that ended it, and the process's peak resident
// memory in kilobytes.
#include "OrvelBramil/Agent/GatewayModelClient.h"
#include "OrvelBramil/Agent/ModelMessages.h"
#include "OrvelBramil/Agent/ToolRegistry.h"
#include "OrvelBramil/Foundation/Json.h"

#include "../support/PeakMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <cstdio>

namespace benchsupport {

inline int readWithOurClient(const QUrl& accountBase, const QString& token, const QString& modelID,
                             qint64 maxReplyBytes) {
    using namespace Qt::StringLiterals;
    using namespace orvel::agent;
    GatewayCall call;
    call.gatewayBase = gatewayBaseURL(accountBase);
    call.apiKey = token;
    call.modelID = modelID;
    call.messages = QJsonArray{userModelMessage(u"go"_s)};
    call.tools = buildAgentTools({});
    call.maxSteps = 1;
    call.maxReplyBytes = maxReplyBytes;
    QNetworkAccessManager network;
    qint64 deltas = 0;
    qint64 characters = 0;
    QString last;
    bool ended = false;
    GatewayModelClient client(network, std::move(call), [&](const StreamPart& part) {
        using Kind = StreamPart::Kind;
        switch (part.kind) {
        case Kind::TextDelta:
        case Kind::ReasoningDelta:
        case Kind::ToolInputDelta:
            ++deltas;
            characters += part.text.size();
            break;
        case Kind::Finish: last = u"finish"_s; ended = true; break;
        case Kind::Error: last = u"error: "_s + part.text; ended = true; break;
        case Kind::Abort: last = u"abort"_s; ended = true; break;
        default: break;
        }
    });
    QElapsedTimer timer;
    timer.start();
    client.start();
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const QJsonObject figures{{"ms"_L1, ms},
                              {"deltas"_L1, double(deltas)},
                              {"characters"_L1, double(characters)},
                              {"last"_L1, last},
                              {"peakKB"_L1, peakResidentKB()}};
    std::printf("%s\n", orvel::encodeJson(figures).constData());
    std::fflush(stdout);
    return 0;
}

}  // namespace benchsupport
