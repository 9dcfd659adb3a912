#include "OrvelBramil/ChatInterface/LongText.h"

#include "OrvelBramil/Foundation/GraphemeText.h"

#include <algorithm>

namespace orvel::LongText {

qsizetype shownLength(QStringView text, qsizetype limit) {
    if (text.size() <= limit)
        return text.size();
    limit = std::max<qsizetype>(limit, 1);
    const qsizetype lineBreak = text.first(limit).lastIndexOf(u'\n');
    if (lineBreak >= limit / 2)
        return lineBreak + 1;
    // Characters are found in a window around the cut only: reading the whole
    // text for them would cost what the cut is there to avoid. No character
    // is anywhere near this long.
    constexpr qsizetype window = 256;
    const qsizetype from = std::max<qsizetype>(0, limit - window);
    const QStringView around = text.sliced(from, std::min(text.size() - from, 2 * window));
    qsizetype cut = 0;
    for (const qsizetype boundary : graphemeBoundaries(around)) {
        if (from + boundary > limit)
            break;
        cut = from + boundary;
    }
    // Only a first character longer than the limit leaves nothing before the
    // cut: it is shown whole.
    return cut > 0 ? cut : graphemeOffset(around, 1);
}

}  // namespace orvel::LongText
