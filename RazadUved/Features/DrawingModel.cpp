/*
 * Works out what becomes of a drawing's anchor when rows or columns are inserted or deleted, reads
 * typed values from the attributes of its text, and hashes the model. On the main path, shifted()
 * asks follow() how the anchor behaves, turns its zero-based markers into 1-based edges on the
 * shifted axis, moves these and rebuilds the anchor, or returns nullopt when the object goes. A
 * positive count inserts lines at the position; a negative one deletes that many lines starting
 * there. The attribute getters answer nullopt for a missing or unrecognised value, so any default
 * is left to the caller.
 */
#include "RazadUved/Features/DrawingModel.h"

#include "RazadUved/Model/Hashing.h"

#include <algorithm>
#include <charconv>

namespace razad {

namespace {

// 914400 EMU to the inch at 96 pixels to the inch.
constexpr std::int64_t emuPerPixel = 9525;

// The pointer leads into the map, so it holds only while that entry exists; null means the
// attribute is absent.
const std::string* attribute(const std::map<std::string, std::string>& attributes, const char* name) {
    const auto it = attributes.find(name);
    return it == attributes.end() ? nullptr : &it->second;
}

// The value the attribute's text names in the table (exact match), if any.
template <typename E>
std::optional<E> named(const std::map<std::string, std::string>& attributes, const char* name,
                       std::initializer_list<std::pair<std::string_view, E>> table) {
    // A missing attribute and a text outside the table give the same nullopt, so callers cannot
    // tell them apart.
    if (const std::string* value = attribute(attributes, name))
        for (const auto& [text, e] : table)
            if (*value == text) return e;
    return std::nullopt;
}

// "+5", "-12", "91440"; nullopt for anything else (spaces, a point, too large).
std::optional<std::int64_t> signedDecimal(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    // Only one sign is taken off; in "+-5" the second one then fails the digit check.
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // A sign alone, or an empty text, is no number.
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Read with the sign so that the most negative value fits.
    const std::string signedText = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    // from_chars accepts no leading "+", which is why the text was rebuilt with a minus at most.
    // Overflow comes back as an error: "-9223372036854775808" reads, the same digits without the
    // sign do not.
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<CellRef> DrawingAnchor::Marker::cell() const {
    // Markers count from 0 and cells from 1: column 0, row 0 gives CellRef{1, 1}, and column 16383
    // is the last that has a cell. The offsets play no part.
    if (column < 0 || column >= 16384 || row < 0 || row >= maxSheetRow) return std::nullopt;
    return CellRef{row + 1, column + 1};
}

bool DrawingAnchor::isApproximated() const {
    // A one-cell anchor is exact only when it starts on a cell corner and measures whole pixels: a
    // width of 95250 is 10 pixels, 95251 is not whole.
    if (const auto* a = std::get_if<OneCell>(&value_))
        return a->from.columnOffset != 0 || a->from.rowOffset != 0 || a->width % emuPerPixel != 0 ||
               a->height % emuPerPixel != 0;
    if (const auto* a = std::get_if<TwoCell>(&value_)) {
        if (a->from.columnOffset != 0 || a->from.rowOffset != 0 || a->to.columnOffset != 0 || a->to.rowOffset != 0)
            return true;
        // An absent editAs counts as "twoCell". An absolute anchor falls through to false.
        return a->editAs && *a->editAs != "twoCell";
    }
    return false;
}

namespace {

// One edge of an object along the shifted axis: the 1-based line it lies in
// and its offset into that line.
struct Edge {
    std::int64_t line;
    std::int64_t offset;
    bool operator<(const Edge& other) const {
        return line != other.line ? line < other.line : offset < other.offset;
    }
};

// The last line an end edge covers: the one before it when it lies on that
// line's first border.
std::int64_t lastCovered(const Edge& end) { return end.offset > 0 ? end.line : end.line - 1; }

Edge shiftedStart(Edge start, std::int64_t position, std::int64_t count) {
    if (count > 0) return start.line >= position ? Edge{start.line + count, start.offset} : start;
    const std::int64_t last = position - count - 1;  // the last line deleted
    if (start.line < position) return start;
    if (start.line <= last) return Edge{position, 0};
    return Edge{start.line + count, start.offset};
}

Edge shiftedEnd(Edge end, std::int64_t position, std::int64_t count) {
    const std::int64_t covered = lastCovered(end);
    if (count > 0) return covered >= position ? Edge{end.line + count, end.offset} : end;
    const std::int64_t last = position - count - 1;
    if (covered < position) return end;
    if (covered <= last) return Edge{position, 0};
    return Edge{end.line + count, end.offset};
}

struct Extent {
    Edge start;
    Edge end;
};

// The extent of a two-cell anchor after the shift, by how it follows; none
// when it goes.
std::optional<Extent> shiftedExtent(Extent e, DrawingFollow follow, std::int64_t position, std::int64_t count,
                                    std::int64_t lines) {
    Extent out = e;
    if (follow == DrawingFollow::moveAndSize) {
        out = {shiftedStart(e.start, position, count), shiftedEnd(e.end, position, count)};
        // With both edges in the deleted lines the two meet at {position, 0} and the object goes.
        // The test on the old extent spares an anchor that was already empty or reversed before
        // the shift.
        if (count < 0 && e.start < e.end && !(out.start < out.end)) return std::nullopt;
    } else if (follow == DrawingFollow::move) {
        // The max makes an object whose end lies on the first border of its own start line still
        // cover that line.
        const std::int64_t first = e.start.line, covered = std::max(first, lastCovered(e.end));
        // Meaningful only for a deletion; the insertion test below does not use it.
        const std::int64_t last = position - count - 1;
        std::int64_t by = 0;
        if (count > 0 && first >= position) by = count;
        if (count < 0 && first > last) by = count;
        if (count < 0 && first >= position && covered <= last) return std::nullopt;
        // Both edges take the same step, so the object spans as many lines as before.
        out = {{e.start.line + by, e.start.offset}, {e.end.line + by, e.end.offset}};
    }
    // Pushed past the grid's last line: gone when it starts there, else cut
    // at the grid's far edge.
    if (out.start.line > lines) return std::nullopt;
    // The far edge is written as offset 0 of the line after the last: for 16384 columns {16385, 0}
    // is kept and {16385, 1} is cut back to it.
    if (out.end.line > lines + 1 || (out.end.line == lines + 1 && out.end.offset > 0)) out.end = {lines + 1, 0};
    return out;
}

}  // namespace

// Any editAs other than "oneCell" and "absolute", or none at all, means the object moves and
// resizes with its cells.
DrawingFollow DrawingAnchor::follow() const {
    if (std::holds_alternative<Absolute>(value_)) return DrawingFollow::stay;
    if (std::holds_alternative<OneCell>(value_)) return DrawingFollow::move;
    const auto& editAs = std::get<TwoCell>(value_).editAs;
    if (editAs && *editAs == "oneCell") return DrawingFollow::move;
    if (editAs && *editAs == "absolute") return DrawingFollow::stay;
    return DrawingFollow::moveAndSize;
}

std::optional<DrawingAnchor> DrawingAnchor::shifted(const LineShift& shift) const {
    // These cases return an unchanged copy, so below this line the count is not zero and the
    // anchor follows its cells.
    if (shift.count == 0 || shift.position < 1 || follow() == DrawingFollow::stay) return *this;
    const bool rows = shift.rows;
    const std::int64_t lines = rows ? maxSheetRow : 16'384;
    const auto edgeOf = [rows](const Marker& m) {
        return rows ? Edge{m.row + 1, m.rowOffset} : Edge{m.column + 1, m.columnOffset};
    };
    // The marker comes in by value and only the shifted axis is written, so a row shift leaves
    // column and column offset as they were.
    const auto place = [rows](Marker m, const Edge& e) {
        (rows ? m.row : m.column) = e.line - 1;
        (rows ? m.rowOffset : m.columnOffset) = e.offset;
        return m;
    };
    if (const auto* one = std::get_if<OneCell>(&value_)) {
        // Its far edge is where its own size ends: it moves with its first
        // line, and no deletion takes it whole.
        Edge start = edgeOf(one->from);
        if (shift.count > 0 && start.line >= shift.position) start.line += shift.count;
        if (shift.count < 0 && start.line > shift.position - shift.count - 1) start.line += shift.count;
        if (start.line > lines) return std::nullopt;
        return oneCell(place(one->from, start), one->width, one->height);
    }
    const auto& two = std::get<TwoCell>(value_);
    const auto moved = shiftedExtent({edgeOf(two.from), edgeOf(two.to)}, follow(), shift.position, shift.count, lines);
    if (!moved) return std::nullopt;
    // editAs is carried over so that the next shift follows the same rule.
    return twoCell(place(two.from, moved->start), place(two.to, moved->end), two.editAs);
}

std::string DrawingTextBody::Paragraph::text() const {
    std::string out;
    // Runs are joined without a separator; spaces between them must be in the runs themselves.
    for (const auto& run : runs) out += run.text;
    return out;
}

std::optional<Alignment::Horizontal> DrawingTextBody::Paragraph::alignment() const {
    using H = Alignment::Horizontal;
    return named<H>(attributes, "algn",
                    {{"l", H::left}, {"ctr", H::center}, {"r", H::right}, {"just", H::justify}, {"dist", H::distributed}});
}

std::string DrawingTextBody::text() const {
    std::string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        // The break goes between paragraphs, none at the end; an empty paragraph still counts, so
        // "a", "", "b" gives two breaks in a row.
        if (i > 0) out += '\n';
        out += paragraphs[i].text();
    }
    return out;
}

DrawingTextBody::Insets DrawingTextBody::insets() const {
    const auto side = [&](const char* name) -> std::optional<std::int64_t> {
        const std::string* value = attribute(attributes, name);
        // A side that is present but does not read as a whole number looks the same as an absent
        // one.
        return value ? signedDecimal(*value) : std::nullopt;
    };
    // Filled by position: the order left, right, top, bottom must match the members of Insets.
    return {side("lIns"), side("rIns"), side("tIns"), side("bIns")};
}

std::optional<Alignment::Vertical> DrawingTextBody::verticalAnchor() const {
    using V = Alignment::Vertical;
    return named<V>(attributes, "anchor",
                    {{"t", V::top}, {"ctr", V::center}, {"b", V::bottom}, {"just", V::justify}, {"dist", V::distributed}});
}

// The anchor is not among the parameters, so a caller that has one must assign it afterwards.
DrawingInfo::Object::Object(Kind kind, std::string sourceElement, std::optional<std::string> sourceID,
                            std::optional<std::string> name, std::optional<DrawingTransform> transform,
                            std::optional<std::string> geometry, std::optional<DrawingTextBody> textBody,
                            std::vector<Object> children, std::vector<Property> properties,
                            std::vector<std::string> unmodelledProperties)
    : kind(std::move(kind)),
      sourceElement(std::move(sourceElement)),
      sourceID(std::move(sourceID)),
      name(std::move(name)),
      transform(std::move(transform)),
      geometry(std::move(geometry)),
      textBody(std::move(textBody)),
      children(std::move(children)),
      properties(std::move(properties)),
      unmodelledProperties(std::move(unmodelledProperties)) {}

bool DrawingInfo::hasUnmodelledProperties() const {
    for (const auto& object : objects)
        if (object.kind.rawValue() != "group" && !object.unmodelledProperties.empty()) return true;
    return false;
}

}  // namespace razad

using razad::hashing::all;

std::size_t std::hash<razad::LineShift>::operator()(const razad::LineShift& s) const noexcept {
    return all(s.rows, s.position, s.count);
}
std::size_t std::hash<razad::DrawingAnchor::Marker>::operator()(const razad::DrawingAnchor::Marker& m) const noexcept {
    return all(m.column, m.row, m.columnOffset, m.rowOffset);
}
std::size_t std::hash<razad::DrawingAnchor>::operator()(const razad::DrawingAnchor& a) const noexcept {
    using A = razad::DrawingAnchor;
    // Seeding with the alternative's index sets apart anchors of different kinds that hold the
    // same numbers.
    std::size_t seed = a.value().index();
    if (const auto* v = std::get_if<A::OneCell>(&a.value()))
        razad::hashing::combine(seed, all(v->from, v->width, v->height));
    else if (const auto* v = std::get_if<A::TwoCell>(&a.value()))
        razad::hashing::combine(seed, all(v->from, v->to, v->editAs));
    else if (const auto* v = std::get_if<A::Absolute>(&a.value()))
        razad::hashing::combine(seed, all(v->x, v->y, v->width, v->height));
    return seed;
}
std::size_t std::hash<razad::DrawingTransform::Point>::operator()(
    const razad::DrawingTransform::Point& p) const noexcept {
    return all(p.x, p.y);
}
std::size_t std::hash<razad::DrawingTransform::Size>::operator()(const razad::DrawingTransform::Size& s) const noexcept {
    return all(s.width, s.height);
}
std::size_t std::hash<razad::DrawingTransform>::operator()(const razad::DrawingTransform& t) const noexcept {
    return all(t.offset, t.extent, t.childOffset, t.childExtent, t.rotation, t.isHorizontallyFlipped,
                  t.isVerticallyFlipped);
}
std::size_t std::hash<razad::DrawingTextBody::Run>::operator()(const razad::DrawingTextBody::Run& r) const noexcept {
    return all(r.kind, r.text, r.font, r.latinTypeface, r.eastAsianTypeface, r.complexScriptTypeface, r.attributes,
                  r.fieldID, r.fieldType);
}
std::size_t std::hash<razad::DrawingTextBody::Paragraph>::operator()(
    const razad::DrawingTextBody::Paragraph& p) const noexcept {
    return all(p.runs, p.attributes);
}
std::size_t std::hash<razad::DrawingTextBody::Insets>::operator()(
    const razad::DrawingTextBody::Insets& i) const noexcept {
    return all(i.left, i.right, i.top, i.bottom);
}
std::size_t std::hash<razad::DrawingTextBody>::operator()(const razad::DrawingTextBody& b) const noexcept {
    return all(b.attributes, b.paragraphs);
}
std::size_t std::hash<razad::DrawingInfo::Property>::operator()(const razad::DrawingInfo::Property& p) const noexcept {
    return all(p.name, p.xml, p.namespaces);
}
// The children are part of the hash, so its cost grows with the whole tree below the object.
std::size_t std::hash<razad::DrawingInfo::Object>::operator()(const razad::DrawingInfo::Object& o) const noexcept {
    return all(o.kind, o.sourceElement, o.sourceID, o.name, o.anchor, o.transform, o.geometry, o.textBody,
                  o.children, o.properties, o.unmodelledProperties);
}
std::size_t std::hash<razad::DrawingInfo>::operator()(const razad::DrawingInfo& i) const noexcept {
    return all(i.part, i.objects);
}
