#pragma once

#include "OrvelBramil/ChatInterface/InlineSpec.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace orvel {

// How the inline spec views read an element's props: every value of the wrong
// kind counts as absent, and a number beyond the 64-bit integer range has no
// reading at all (never cast). Pure; any thread.
namespace SpecProps {

std::optional<QString> string(const InlineSpec::Element& element, const QString& key);
// An integer unchanged, a fraction cut toward zero; absent outside qint64.
std::optional<qint64> wholeNumber(const InlineSpec::Element& element, const QString& key);

int stackGap(const InlineSpec::Element& element);
bool isHorizontal(const InlineSpec::Element& element);
int headingSize(const InlineSpec::Element& element);
QString headingText(const InlineSpec::Element& element);
// "42", "3", "3.1", a string unchanged; "—" when absent or out of range.
QString metricValueText(const InlineSpec::Element& element);
QString buttonLabel(const InlineSpec::Element& element);
QString buttonReply(const InlineSpec::Element& element);
QString badgeText(const InlineSpec::Element& element);
QStringList tableColumns(const InlineSpec::Element& element);
std::vector<QStringList> tableRows(const InlineSpec::Element& element);

// The nine element types the views know.
bool isKnownType(const QString& type);
// Whether the type shows its children ("Stack", "Card").
bool showsChildren(const QString& type);

// Walks the tree from the root depth first, calling `visit` with each element
// id that is shown and its depth. An id already on the path from the root (a
// cycle) or past `maxDepth` is not shown, nor anything below it; unknown ids and
// unknown types show nothing.
inline constexpr int maxDepth = 64;
void walk(const InlineSpec::Spec& spec, const std::function<void(const QString& id, int depth)>& visit);

}  // namespace SpecProps
}  // namespace orvel
