#pragma once

// One part of a turn's full stream, as the model client yields it: the
// gateway's own parts (text, reasoning, tool input, tool calls) and the step
// loop's (start, start-step, tool results and errors, finish-step, finish,
// error, abort). A plain value.

#include <QJsonValue>
#include <QString>

#include <memory>

namespace orvel::agent {

class ToolInputText;

struct StreamPart {
    enum class Kind {
        Start,
        StartStep,
        TextStart,
        TextDelta,
        TextEnd,
        ReasoningStart,
        ReasoningDelta,
        ReasoningEnd,
        ToolInputStart,
        ToolInputDelta,
        ToolInputEnd,
        ToolCall,
        ToolResult,
        ToolError,
        ToolOutputDenied,
        FinishStep,
        Finish,
        Error,
        Abort,
        // An error the run goes on after, as the reference client yields it:
        // a delta or end of a text or reasoning run that is not open. The
        // part itself came just before, unchanged.
        PassingError,
    };

    Kind kind = Kind::Start;
    QString id;          // text and reasoning runs
    QString text;        // text, reasoning and tool-input deltas; the error text (of a call that cannot run too)
    QString toolCallId;
    QString toolName;
    QJsonValue value;    // tool-call input, tool-result output
    // tool-call: `value` (the input) as the call's parts show it, shared with
    // the handler's call so that it is written once.
    std::shared_ptr<const ToolInputText> inputText = nullptr;
    QString finishReason;  // finish-step and finish: "stop", "tool-calls", …
    // The provider's metadata of the part, as the gateway sent it (undefined
    // when it sent none): signatures of reasoning, ids of calls and the like.
    QJsonValue providerMetadata = QJsonValue(QJsonValue::Undefined);

    static StreamPart of(Kind kind) {
        StreamPart part;
        part.kind = kind;
        return part;
    }
};

}  // namespace orvel::agent
