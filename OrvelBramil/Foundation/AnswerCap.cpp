#include "OrvelBramil/Foundation/AnswerCap.h"

#include "OrvelBramil/Foundation/GraphemeText.h"

namespace orvel {

namespace {

// `at` moved back by one when it falls inside a surrogate pair.
qsizetype outsidePair(QStringView text, qsizetype at) {
    if (at > 0 && at < text.size() && text[at - 1].isHighSurrogate() && text[at].isLowSurrogate())
        return at - 1;
    return at;
}

}  // namespace

AnswerCap::Taken AnswerCap::takeStart(QStringView text) {
    qsizetype count = 0;
    qsizetype end = graphemeStartWithin(text, charactersLeft_, unitsLeft_, &count);
    // The next character did not fit: when no answer could carry it, as much
    // of it as is left of the cap is sent rather than none of it.
    if (end < text.size() && count < charactersLeft_ && unitsLeft_ > end &&
        graphemeOffset(text.mid(end), 1) > unitCap()) {
        const qsizetype within = outsidePair(text, unitsLeft_);
        if (within > end) {
            end = within;
            ++count;
        }
    }
    charactersLeft_ -= count;
    unitsLeft_ -= end;
    return {text.left(end).toString(), end < text.size()};
}

AnswerCap::Taken AnswerCap::takeEnd(QStringView text) {
    const std::vector<qsizetype> boundaries = graphemeBoundaries(text);
    qsizetype start = text.size();
    qsizetype count = 0;
    for (auto at = boundaries.rbegin() + 1; at != boundaries.rend() && count < charactersLeft_; ++at) {
        if (text.size() - *at > unitsLeft_) {
            // The same for the character before the kept end, from its end.
            qsizetype from = text.size() - unitsLeft_;
            if (from < text.size() && outsidePair(text, from) != from)
                ++from;
            if (start - *at > unitCap() && from < start) {
                start = from;
                ++count;
            }
            break;
        }
        start = *at;
        ++count;
    }
    charactersLeft_ -= count;
    unitsLeft_ -= text.size() - start;
    return {text.mid(start).toString(), start > 0};
}

}  // namespace orvel
