/*
 * Writes the failure and denial objects and reads them back through the same key constants, so the
 * two sides stay in step. The text form of read() unwraps its input down to an object and leaves
 * the verdict to the object form.
 */
#include "OrvelBramil/Conversation/ToolOutcome.h"

#include "OrvelBramil/Foundation/Json.h"

#include <optional>

namespace orvel::ToolOutcome {

namespace {

const QLatin1StringView errorKey("error");
const QLatin1StringView statusKey("status");
const QLatin1StringView deniedStatus("denied");

// Any one JSON value, scalars included (parseJson takes only objects and arrays).
std::optional<QJsonValue> oneValue(const QString& text) {
    // The brackets make an array of the text, so 7 becomes [7]. The text 1,2 gives two elements
    // and an empty text none, hence the check for exactly one.
    const std::optional<QJsonValue> wrapped = parseJson('[' + text.toUtf8() + ']');
    if (!wrapped || wrapped->toArray().size() != 1)
        return std::nullopt;
    return wrapped->toArray().first();
}

}  // namespace

QJsonObject failure(const QString& sentence) {
    return {{errorKey, sentence}};
}

void markFailed(QJsonObject& result, const QString& sentence) {
    result.insert(errorKey, sentence);
}

QJsonObject denial() {
    return {{statusKey, deniedStatus}};
}

Reading read(const QJsonObject& result) {
    if (const QJsonValue error = result.value(errorKey); error.isString())
        return {Kind::Failed, error.toString()};
    if (result == denial())
        return {Kind::Denied, {}};
    return {};
}

Reading read(const QString& outputJSON) {
    // Most outputs name neither; those need no parsing (a page's text can be long).
    if (!outputJSON.contains(errorKey) && !outputJSON.contains(deniedStatus))
        return {};
    std::optional<QJsonValue> output = oneValue(outputJSON);
    // Unwrapped once only: a string inside that string is still no object and reads done.
    if (output && output->isString())
        output = oneValue(output->toString());
    if (!output || !output->isObject())
        return {};
    return read(output->toObject());
}

}  // namespace orvel::ToolOutcome
