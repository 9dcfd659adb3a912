#include "OrvelBramil/ChatInterface/ThinkingState.h"

#include "OrvelBramil/ChatInterface/ThreadActivity.h"
#include "OrvelBramil/Foundation/GraphemeText.h"

#include <QRegularExpression>

#include <algorithm>

namespace orvel::ThinkingState {

namespace {

bool isBlank(const std::optional<QString>& text) {
    return !text || QStringView(*text).trimmed().isEmpty();
}

bool isSilentTool(const QString& name) {
    return name == QLatin1String("todo") || name == QLatin1String("write_file");
}

QStringView trimSpacesAndTabs(QStringView text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

// Whether `text` holds at least `count` characters (grapheme clusters),
// counted in a start that grows only as far as it must: counting reads all
// of what it is given, and the text may be megabytes. Every boundary before
// the end of such a start is one of the whole text.
bool holdsClusters(QStringView text, qsizetype count) {
    for (qsizetype window = 16 * (count + 1);; window *= 4) {
        const QStringView start = text.first(std::min(window, text.size()));
        const bool whole = start.size() == text.size();
        // The last cluster of a start that is cut may be cut too.
        if (graphemeClusterCount(start) - (whole ? 0 : 1) >= count)
            return true;
        if (whole)
            return false;
    }
}

// Whether a word is followed by white space somewhere ("\\S+\\s", white
// space being ASCII's). Asked at every change of a live reply: the scan stops
// at the first such place, where a regular expression first checked all of a
// text of megabytes for valid UTF-16.
bool holdsWordAndSpace(QStringView text) {
    const auto space = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (space(text[i].unicode()) && !space(text[i - 1].unicode()))
            return true;
    }
    return false;
}

// The first piece of `text` between the characters `isSeparator` takes, empty
// pieces passed over; the text itself when it has none. Only the text up to
// the end of that piece is read: a reasoning text may be megabytes.
QStringView firstNonEmptyPiece(QStringView text, bool (*isSeparator)(QChar)) {
    qsizetype start = 0;
    while (start < text.size() && isSeparator(text[start]))
        ++start;
    if (start == text.size())
        return text;
    qsizetype end = start;
    while (end < text.size() && !isSeparator(text[end]))
        ++end;
    return text.sliced(start, end - start);
}

}  // namespace

bool isFinal(ChatToolState state) {
    return state == ChatToolState::OutputAvailable || state == ChatToolState::OutputError ||
           state == ChatToolState::OutputDenied;
}

std::vector<Part> parts(const ChatParts& input) {
    std::vector<Part> result;
    result.reserve(size_t(input.size()));
    for (const ChatPart& part : input) {
        Part p;
        if (const auto* text = std::get_if<ChatTextPart>(&part)) {
            p.kind = Part::Kind::Text;
            p.text = text->text;
        } else if (const auto* reasoning = std::get_if<ChatReasoningPart>(&part)) {
            p.kind = Part::Kind::Reasoning;
            p.text = reasoning->text;
        } else if (const auto* tool = std::get_if<ChatToolPart>(&part)) {
            p.kind = Part::Kind::Tool;
            p.toolName = tool->toolName;
            p.toolState = tool->state;
            p.toolInputJSON = tool->inputJSON;
        }
        result.push_back(std::move(p));
    }
    return result;
}

bool hasVisibleText(const std::vector<Part>& parts, bool requireWord) {
    for (const Part& part : parts) {
        if (part.kind != Part::Kind::Text || !part.text)
            continue;
        if (holdsWordAndSpace(*part.text))
            return true;
        if (!requireWord && !isBlank(part.text))
            return true;
    }
    return false;
}

bool endsWithText(const std::vector<Part>& parts) {
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        switch (it->kind) {
        case Part::Kind::Text:
            if (!isBlank(it->text))
                return true;
            break;
        case Part::Kind::Other:
            break;
        case Part::Kind::Reasoning:
        case Part::Kind::Tool:
            return false;
        }
    }
    return false;
}

bool hasOutput(const std::vector<Part>& parts) {
    for (const Part& part : parts) {
        if (part.kind == Part::Kind::Reasoning || part.kind == Part::Kind::Tool)
            return true;
        if (part.kind == Part::Kind::Text && !isBlank(part.text))
            return true;
    }
    return false;
}

bool hasOpenSilentTool(const std::vector<Part>& parts) {
    return std::any_of(parts.begin(), parts.end(), [](const Part& part) {
        return part.kind == Part::Kind::Tool && part.toolName && isSilentTool(*part.toolName) &&
               !(part.toolState && isFinal(*part.toolState));
    });
}

std::optional<QString> activeToolLabel(const std::vector<Part>& parts) {
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (it->kind != Part::Kind::Tool || !it->toolName || isSilentTool(*it->toolName))
            continue;
        if (it->toolState && isFinal(*it->toolState))
            continue;
        ChatToolPart tool;
        tool.type = QStringLiteral("tool-") + *it->toolName;
        tool.toolCallId = QStringLiteral("live");
        tool.toolName = *it->toolName;
        tool.state = it->toolState.value_or(ChatToolState::InputStreaming);
        tool.inputJSON = it->toolInputJSON;
        return ThreadActivity::label(tool, true);
    }
    return std::nullopt;
}

std::optional<QString> reasoningLabel(const std::vector<Part>& parts) {
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (it->kind == Part::Kind::Reasoning)
            return reasoningHeadline(it->text, 48).value_or(thinkingLabel);
    }
    return std::nullopt;
}

std::optional<QString> reasoningHeadline(const std::optional<QString>& text, int maxLength) {
    if (isBlank(text))
        return std::nullopt;
    const QStringView t = QStringView(*text).trimmed();

    static const QRegularExpression bold(QStringLiteral("\\*\\*([^*]{2,80})\\*\\*"));
    QString lastRun;
    bool found = false;
    for (auto it = bold.globalMatch(t); it.hasNext();) {
        lastRun = it.next().captured(1);
        found = true;
    }
    if (found) {
        const QString run = lastRun.trimmed();
        if (!run.isEmpty())
            return clip(run, maxLength);
    }

    const auto isLineFeed = [](QChar c) { return c == QLatin1Char('\n'); };
    // t starts with no line feed, so its first piece is its first line.
    QStringView line = firstNonEmptyPiece(t, isLineFeed).trimmed();
    auto isMarker = [](QChar c) {
        return c == QLatin1Char('-') || c == QLatin1Char('*') || c == QChar(0x2022) || c == QLatin1Char(' ') ||
               c == QLatin1Char('\t');
    };
    while (!line.isEmpty() && isMarker(line.front()))
        line = trimSpacesAndTabs(line.sliced(1));
    if (!holdsClusters(line, 3))
        return std::nullopt;

    const auto isSentenceEnd = [](QChar c) {
        return c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?');
    };
    QStringView sentence = firstNonEmptyPiece(line, isSentenceEnd);
    const qsizetype colon = sentence.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QStringView before = sentence.first(colon);
        const QStringView after = sentence.sliced(colon + 1);
        if (!before.isEmpty())
            sentence = before;
        else if (!after.isEmpty())
            sentence = after;
    }
    return clip(sentence.trimmed().toString(), maxLength);
}

QString clip(const QString& text, int maxLength) {
    // The first maxLength characters decide, so a long text is clipped as
    // its start is, read no further than it holds one more.
    const qsizetype window = 16 * (qsizetype(std::max(maxLength, 0)) + 2);
    if (text.size() > window && holdsClusters(QStringView(text).first(window), qsizetype(maxLength) + 2))
        return clip(text.first(window), maxLength);
    const std::vector<qsizetype> bounds = graphemeBoundaries(text);
    const int count = int(bounds.size()) - 1;
    if (count <= maxLength)
        return text;
    const int headCount = std::max(0, maxLength - 1);
    const QString head = text.left(bounds[size_t(headCount)]);
    int lastSpace = 0;
    for (int i = 0; i < headCount; ++i) {
        if (head.mid(bounds[size_t(i)], bounds[size_t(i) + 1] - bounds[size_t(i)]) == QLatin1String(" "))
            lastSpace = i;
    }
    const int cut = std::max(lastSpace, int(maxLength * 0.6));
    return trimSpacesAndTabs(head.left(bounds[size_t(std::min(cut, headCount))])).toString() + QChar(0x2026);
}

Result derive(const ChatParts& input, const std::vector<AssistantBlocks::Block>& blocks) {
    const std::vector<Part> p = parts(input);
    if (!blocks.empty() && blocks.back().kind == AssistantBlocks::Kind::Content && hasVisibleText(p, true))
        return {};
    if (auto label = activeToolLabel(p))
        return {label};
    if (auto label = reasoningLabel(p))
        return {label};
    if (hasOutput(p) && (hasOpenSilentTool(p) || endsWithText(p)))
        return {};
    return {planningLabel};
}

std::optional<QString> Dweller::offer(const std::optional<QString>& label, double now) {
    if (!label) {
        if (held_) {
            held_.reset();
            heldAt_ = now;
        }
        pending_.reset();
        return std::nullopt;
    }
    if (!held_ || now - heldAt_ >= dwell) {
        if (held_ != label) {
            held_ = label;
            heldAt_ = now;
        }
        pending_.reset();
        return held_;
    }
    if (*label == *held_) {
        pending_.reset();
        return held_;
    }
    pending_ = label;
    return held_;
}

std::optional<QString> Dweller::tick(double now) {
    if (pending_ && now - heldAt_ >= dwell) {
        held_ = pending_;
        heldAt_ = now;
        pending_.reset();
    }
    return held_;
}

}  // namespace orvel::ThinkingState
