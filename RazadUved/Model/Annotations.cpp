/*
 * Implements the text helpers of the annotation types and their hashes. The helpers build new
 * values or test prefixes and change nothing in their object. The hashes hand their fields to one
 * shared combining function.
 */
#include "RazadUved/Model/Annotations.h"

#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/UnicodeText.h"

namespace razad {

bool CellNote::isThreadedCommentPlaceholder() const {
    // Either mark is enough, and both tests are case-sensitive prefixes: an author that has "tc="
    // further in does not count.
    return std::string_view(text).starts_with(threadedCommentPrefix) || std::string_view(author).starts_with("tc=");
}

std::string CommentThread::flattenedText() const {
    std::string out = text;
    // A text "Check" with a reply "Done" by author "A" gives "Check", an empty line, then "A:
    // Done". Without replies the text comes back unchanged.
    for (const auto& reply : replies) out += "\n\n" + reply.author + ": " + reply.text;
    return out;
}

PhoneticText PhoneticText::covering(std::string reading, std::string_view base, Kind kind, Alignment alignment,
                                    std::optional<Font> font) {
    // The end is counted in UTF-16 units, not bytes: a base of two kanji takes six bytes in UTF-8
    // but gives the range 0 to 2. An empty base gives the empty range 0 to 0.
    return PhoneticText{{Run{std::move(reading), 0, text::utf16Length(base)}}, kind, alignment, std::move(font)};
}

}  // namespace razad

namespace h = razad::hashing;

// Like the others below, this feeds the same fields that the defaulted equality compares. A field
// left out here would make values that differ only in it collide.
std::size_t std::hash<razad::Hyperlink>::operator()(const razad::Hyperlink& v) const noexcept {
    return h::all(v.target, v.tooltip, v.display, v.isInternal, v.locationInTarget);
}
std::size_t std::hash<razad::CellNote>::operator()(const razad::CellNote& v) const noexcept {
    return h::all(v.text, v.author, v.width, v.height);
}
std::size_t std::hash<razad::CommentThread::Reply>::operator()(const razad::CommentThread::Reply& v) const noexcept {
    return h::all(v.author, v.text, v.created);
}
std::size_t std::hash<razad::CommentThread>::operator()(const razad::CommentThread& v) const noexcept {
    return h::all(v.author, v.text, v.created, v.resolved, v.replies);
}
std::size_t std::hash<razad::PhoneticText::Run>::operator()(const razad::PhoneticText::Run& v) const noexcept {
    return h::all(v.text, v.rangeStart, v.rangeEnd);
}
std::size_t std::hash<razad::PhoneticText>::operator()(const razad::PhoneticText& v) const noexcept {
    return h::all(v.runs, v.kind, v.alignment, v.font);
}
std::size_t std::hash<razad::CellControl>::operator()(const razad::CellControl& v) const noexcept {
    return h::all(v.kind, v.minimum, v.maximum, v.increment);
}
