/*
 * Turns the flat start, text and end events of a drawing into nested object records, with one
 * Builder on stack_ for each open object. path_, scopes_ and semantic_ grow and shrink together,
 * one entry per open element, and the depths a Builder stores are compared with their size to tell
 * which end tag closes what. When an object's own end tag arrives, build() finishes it and it
 * moves to its parent or to objects. Captures run alongside: startElement requests the raw XML and
 * capturedFragment decides later whether it is worth keeping. The anchor calls act on the objects
 * added since anchorStart_.
 */
#include "SheetXLSX/Drawings/DrawingInspection.h"

#include "SheetXLSX/Drawings/ShapeReader.h"
#include "SheetXLSX/Extensions/PartText.h"

#include "RazadUved/Features/Shape.h"

#include <algorithm>
#include <initializer_list>

namespace sheetxlsx {
namespace {

using razad::DrawingInfo;
using razad::DrawingTextBody;

bool among(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isAnchor(std::string_view name) { return among(name, {"oneCellAnchor", "twoCellAnchor", "absoluteAnchor"}); }
bool isObject(std::string_view name) {
    return among(name, {"sp", "cxnSp", "pic", "graphicFrame", "grpSp", "contentPart", "AlternateContent"});
}
bool isDrawingNamespaceElement(std::string_view name) {
    return among(name, {"wsDr",  "oneCellAnchor", "twoCellAnchor", "absoluteAnchor", "from", "to", "col", "colOff", "row",
                        "rowOff", "pos", "sp", "cxnSp", "pic", "graphicFrame", "grpSp", "contentPart", "cNvPr",
                        "cNvSpPr", "cNvPicPr", "nvSpPr", "nvPicPr", "nvGrpSpPr", "nvGraphicFramePr",
                        "cNvGraphicFramePr", "spPr", "grpSpPr", "txBody", "style", "blipFill", "clientData"});
}
// These elements are requested as raw XML when met inside an object. Being listed does not mean
// being kept, since capturedFragment drops those that hold nothing beyond the model.
bool isCapturedProperty(std::string_view name) {
    return among(name, {"custGeom", "avLst", "effectLst", "effectDag", "gradFill", "pattFill", "blipFill", "solidFill",
                        "lstStyle", "defRPr", "endParaRPr", "bodyPr", "pPr", "extLst"});
}

constexpr std::string_view drawingURIs[] = {"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
                                            "http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing"};
constexpr std::string_view mainURIs[] = {"http://schemas.openxmlformats.org/drawingml/2006/main",
                                         "http://purl.oclc.org/ooxml/drawingml/main"};
constexpr std::string_view chartURIs[] = {"http://schemas.openxmlformats.org/drawingml/2006/chart",
                                          "http://purl.oclc.org/ooxml/drawingml/chart"};
constexpr std::string_view compatibilityURI = "http://schemas.openxmlformats.org/markup-compatibility/2006";

template <std::size_t N>
bool in(const std::string& uri, const std::string_view (&uris)[N]) {
    for (auto candidate : uris) {
        if (candidate == uri) return true;
    }
    return false;
}

// The local name picks which namespaces are acceptable. xfrm and ext occur in both the drawing and
// the main vocabulary, so either is accepted, and a name found in no list must belong to the main
// one.
bool inVocabulary(std::string_view name, const std::string& uri) {
    if (name == "AlternateContent") return uri == compatibilityURI;
    if (name == "xfrm" || name == "ext") return in(uri, mainURIs) || in(uri, drawingURIs);
    if (name == "chart") return in(uri, chartURIs);
    if (isDrawingNamespaceElement(name)) return in(uri, drawingURIs);
    return in(uri, mainURIs);
}

// Body attributes equal to these values count as unremarkable. build() notes a body as unmodelled
// when an attribute differs from its entry or has no entry here.
const std::map<std::string, std::string> defaultBodyAttributes{
    {"wrap", "square"}, {"rtlCol", "0"},     {"anchor", "t"},    {"vert", "horz"},
    {"lIns", "91440"},  {"rIns", "91440"}, {"tIns", "45720"}, {"bIns", "45720"}};

}  // namespace

// Working state of one open object. Its depth is the length of path_ with the object's own element
// included, so a direct child sits at depth + 1 and a grandchild at depth + 2.
struct DrawingInfoCollector::Builder {
    std::string element;
    std::size_t depth = 0;
    DrawingInfo::Object::Kind kind{"unknown"};
    std::optional<std::string> id, name, geometry;
    std::optional<razad::DrawingTransform> transform;
    std::optional<std::size_t> transformDepth;
    std::vector<DrawingInfo::Object> children;
    std::vector<DrawingInfo::Property> properties;
    std::vector<std::string> unmodelled;
    std::map<std::string, std::string> bodyAttributes;
    bool sawBody = false;
    std::vector<DrawingTextBody::Paragraph> paragraphs;
    std::map<std::string, std::string> paragraphAttributes;
    std::vector<DrawingTextBody::Run> runs;
    // Each holds the depth of the open element of its sort and is empty when none is open. They
    // act both as "inside" flags and as the marks endElement compares with the closing level.
    std::optional<std::size_t> bodyDepth, paragraphDepth, runDepth, textDepth;
    DrawingTextBody::Run::Kind runKind = DrawingTextBody::Run::Kind::text();
    std::string runText;
    std::map<std::string, std::string> runAttributes;
    std::optional<razad::Font> runFont;
    std::optional<std::string> latin, eastAsian, complexScript, fieldID, fieldType;

    // Keeps the first occurrence, so the notes stay unique and in the order they were found.
    void noteUnmodelled(const std::string& note) {
        if (std::find(unmodelled.begin(), unmodelled.end(), note) == unmodelled.end()) unmodelled.push_back(note);
    }

    // Clears the text depth along with the run depth, so later text cannot be added to a finished
    // run.
    void finishRun() {
        DrawingTextBody::Run run{runKind, runText, runFont, latin, eastAsian, complexScript, runAttributes, fieldID, fieldType};
        runs.push_back(std::move(run));
        runDepth.reset();
        textDepth.reset();
    }

    // Call once, when the object closes: children and properties are moved out. The checks before
    // the return add notes for content that is readable here but is not held by the editable
    // model.
    DrawingInfo::Object build() {
        if (transform && ((transform->rotation && *transform->rotation != 0) || transform->isHorizontallyFlipped ||
                          transform->isVerticallyFlipped)) {
            noteUnmodelled("rotation or reflection");
        }
        // Attributes that are absent are not examined, so a body with no attributes adds no note.
        // One differing attribute is enough, hence the break.
        for (const auto& [key, value] : bodyAttributes) {
            const auto found = defaultBodyAttributes.find(key);
            if (found == defaultBodyAttributes.end() || found->second != value) {
                noteUnmodelled("text body properties");
                break;
            }
        }
        std::vector<const DrawingTextBody::Run*> textRuns;
        for (const auto& paragraph : paragraphs) {
            for (const auto& run : paragraph.runs) {
                // Line breaks are left out because they carry no visible formatting, and their
                // font would otherwise count as a difference between runs.
                if (run.kind != DrawingTextBody::Run::Kind::lineBreak()) textRuns.push_back(&run);
            }
        }
        for (const auto* run : textRuns) {
            // Comparing each run with the first is enough to find any difference. With no text
            // runs the loop body is not entered, so front() is not called on an empty list.
            if (!(run->font == textRuns.front()->font)) {
                noteUnmodelled("per-run text formatting");
                break;
            }
        }
        bool differentAlignments = false, otherParagraphAttributes = false;
        for (const auto& paragraph : paragraphs) {
            auto algn = [](const DrawingTextBody::Paragraph& p) -> std::optional<std::string> {
                const auto found = p.attributes.find("algn");
                return found == p.attributes.end() ? std::nullopt : std::optional(found->second);
            };
            // Alignment is compared across paragraphs: all centred gives no note, while one
            // centred and one without algn does. Any attribute other than algn is noted even if
            // the paragraphs agree on it.
            if (algn(paragraph) != algn(paragraphs.front())) differentAlignments = true;
            for (const auto& [key, value] : paragraph.attributes) otherParagraphAttributes |= key != "algn";
        }
        if (differentAlignments || otherParagraphAttributes) noteUnmodelled("paragraph properties");
        for (const auto* run : textRuns) {
            // A script typeface equal to the Latin one adds nothing. One that differs, or that
            // stands without a Latin typeface, is noted.
            auto differs = [&](const std::optional<std::string>& script) {
                return script && (!run->latinTypeface || *script != *run->latinTypeface);
            };
            if (run->kind == DrawingTextBody::Run::Kind::field() || differs(run->eastAsianTypeface) ||
                differs(run->complexScriptTypeface)) {
                noteUnmodelled("text fields or script fonts");
                break;
            }
        }
        std::optional<DrawingTextBody> body;
        // An empty txBody still yields a body, which keeps it distinct from an object that had
        // none.
        if (sawBody || !paragraphs.empty()) body = DrawingTextBody{bodyAttributes, paragraphs};
        return DrawingInfo::Object(kind, element, id, name, transform, geometry, body, std::move(children),
                                   std::move(properties), unmodelled);
    }
};

// What is remembered about an element while its raw XML is being collected. The object pointer
// stays valid when stack_ grows because the builders are held by unique_ptr, and endElement drops
// the capture before it destroys that builder.
struct DrawingInfoCollector::Capture {
    Builder* object = nullptr;
    std::string element;
    std::map<std::string, std::string> namespaces;
    std::set<std::string> descendants;
    std::map<std::string, std::string> attributes;
};

DrawingInfoCollector::DrawingInfoCollector() = default;
DrawingInfoCollector::~DrawingInfoCollector() = default;

bool DrawingInfoCollector::startElement(std::string_view name, const razad::XMLAttributes& attributes,
                                        std::string_view qualifiedName, const std::function<void()>& capture,
                                        const std::function<void()>& overflow) {
    // This check precedes the pushes, so the three parallel stacks keep equal lengths when the
    // limit is hit.
    if (path_.size() >= 256) {
        overflow();
        return false;
    }
    const std::string parent = path_.empty() ? std::string() : path_.back();
    path_.emplace_back(name);
    // Each element starts from a copy of its parent's bindings, so a prefix redeclared deeper down
    // is forgotten when the element ends. The default namespace is stored under the empty key,
    // which is also the key looked up for a name without a prefix.
    auto scope = scopes_.empty() ? std::map<std::string, std::string>() : scopes_.back();
    for (const auto& [key, value] : attributes) {
        if (key == "xmlns") scope[""] = std::string(value);
        else if (key.substr(0, 6) == "xmlns:") scope[std::string(key.substr(6))] = std::string(value);
    }
    scopes_.push_back(std::move(scope));
    const std::size_t colon = qualifiedName.find(':');
    const std::string prefix(colon == std::string_view::npos ? std::string_view() : qualifiedName.substr(0, colon));
    const auto found = scopes_.back().find(prefix);
    const std::string uri = found == scopes_.back().end() ? std::string() : found->second;
    const bool parentSemantic = semantic_.empty() || semantic_.back();
    // An element counts if its namespace fits, its parent counts and no capture shuts it out.
    // Fills are the exception, because a colour in solidFill and the blip in blipFill must still
    // reach the readers. Without it a text run would lose its colour and a picture its
    // relationship id.
    const bool semantic = inVocabulary(name, uri) && parentSemantic &&
                          (!capture_ || capture_->element == "solidFill" || capture_->element == "blipFill");
    semantic_.push_back(semantic);
    // Recorded before the test below, so elements of foreign namespaces also show that the
    // captured property has content. The captured element itself is not in the set, as capture_ is
    // created later in this call.
    if (capture_) capture_->descendants.insert(std::string(name));
    if (!semantic) return false;
    const std::size_t level = path_.size();
    // Remembers where this anchor's objects will begin, for anchorEnded and anchorDropped.
    if (isAnchor(name)) anchorStart_ = objects.size();
    // An object opens directly under an anchor or a group. The same element names elsewhere are
    // treated as ordinary content of the object already open.
    if (isObject(name) && (isAnchor(parent) || parent == "grpSp")) {
        if (stack_.size() >= 128) {
            overflow();
            return false;
        }
        auto builder = std::make_unique<Builder>();
        builder->element = std::string(name);
        builder->depth = level;
        if (name == "sp" || name == "cxnSp") builder->kind = DrawingInfo::Object::Kind::shape();
        else if (name == "pic") builder->kind = DrawingInfo::Object::Kind::image();
        else if (name == "grpSp") builder->kind = DrawingInfo::Object::Kind::group();
        stack_.push_back(std::move(builder));
    }
    if (stack_.empty()) return true;
    Builder& b = *stack_.back();
    const std::size_t d = b.depth;
    auto text = [&](std::string_view key) -> std::optional<std::string> {
        const auto value = attributes.get(key);
        return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
    };
    // One capture runs at a time, so a property nested in a captured fill is part of that fill's
    // XML rather than a record of its own.
    if (!capture_) {
        const bool unknownPreset =
            name == "prstGeom" && !razad::Shape::isKnownGeometry(attributes.get("prst").value_or(""));
        if (isCapturedProperty(name) || unknownPreset) {
            capture_ = std::make_unique<Capture>();
            capture_->object = &b;
            capture_->element = std::string(name);
            capture_->namespaces = scopes_.back();
            capture_->attributes = attributes.toMap();
            capture();
        }
    }
    if (name == "cNvPr") {
        // The first cNvPr carrying an id settles both id and name. Shapes in a group have builders
        // of their own, so they do not overwrite the group's values.
        if (!b.id) {
            b.id = text("id");
            b.name = text("name");
        }
    } else if (name == "prstGeom" && parent == "spPr" && level == d + 2) {
        b.geometry = text("prst");
        if (b.geometry && !razad::Shape::isKnownGeometry(*b.geometry)) b.noteUnmodelled("geometry (" + *b.geometry + ")");
    } else if (name == "custGeom" && parent == "spPr" && level == d + 2) {
        b.geometry = "custom";
        b.noteUnmodelled("custom geometry");
    } else if (name == "graphicData") {
        const auto graphicURI = attributes.get("uri");
        if (graphicURI && graphicURI->size() >= 6 && graphicURI->substr(graphicURI->size() - 6) == "/chart") {
            b.kind = DrawingInfo::Object::Kind::chart();
        }
    } else if (name == "xfrm" && (((parent == "spPr" || parent == "grpSpPr") && level == d + 2) ||
                                  (parent == "graphicFrame" && level == d + 1))) {
        razad::DrawingTransform transform;
        // Angles are stored in 60000ths of a degree, so 5400000 becomes 90.
        if (const auto rotation = parseInteger(attributes.get("rot"))) transform.rotation = double(*rotation) / 60000;
        transform.isHorizontallyFlipped = isTrueAttribute(attributes.get("flipH"));
        transform.isVerticallyFlipped = isTrueAttribute(attributes.get("flipV"));
        b.transform = transform;
        b.transformDepth = level;
    } else if ((name == "off" || name == "chOff" || name == "ext" || name == "chExt") && parent == "xfrm" &&
               b.transformDepth && b.transform) {
        const bool point = name == "off" || name == "chOff";
        const auto first = parseInteger(attributes.get(point ? "x" : "cx"));
        const auto second = parseInteger(attributes.get(point ? "y" : "cy"));
        // Both numbers must parse, otherwise the point or size stays unset instead of being half
        // filled.
        if (first && second) {
            if (name == "off") b.transform->offset = razad::DrawingTransform::Point{*first, *second};
            else if (name == "chOff") b.transform->childOffset = razad::DrawingTransform::Point{*first, *second};
            else if (name == "ext") b.transform->extent = razad::DrawingTransform::Size{*first, *second};
            else b.transform->childExtent = razad::DrawingTransform::Size{*first, *second};
        }
    } else if (name == "txBody" && level == d + 1) {
        b.bodyDepth = level;
        b.sawBody = true;
    } else if (name == "bodyPr" && b.bodyDepth) {
        // bodyPr and pPr are captured properties too, yet their own attributes are read here,
        // because the capture shuts out descendants and not the element that starts it.
        b.bodyAttributes = attributes.toMap();
    } else if (name == "p" && b.bodyDepth) {
        b.paragraphDepth = level;
        b.paragraphAttributes.clear();
        b.runs.clear();
    } else if (name == "pPr" && b.paragraphDepth) {
        b.paragraphAttributes = attributes.toMap();
    } else if ((name == "r" || name == "fld" || name == "br") && b.paragraphDepth) {
        // All run state is reset here since one builder serves its runs in turn. A leftover font
        // or typeface would otherwise leak into the next run.
        b.runDepth = level;
        b.runKind = name == "r"     ? DrawingTextBody::Run::Kind::text()
                    : name == "fld" ? DrawingTextBody::Run::Kind::field()
                                    : DrawingTextBody::Run::Kind::lineBreak();
        b.runText = name == "br" ? "\n" : "";
        b.runAttributes.clear();
        b.runFont.reset();
        b.latin.reset();
        b.eastAsian.reset();
        b.complexScript.reset();
        b.fieldID = text("id");
        b.fieldType = text("type");
    } else if (name == "rPr" && b.runDepth) {
        b.runAttributes = attributes.toMap();
        b.runFont = runPropertiesFont(attributes);
        // The attributes skipped here raise no note, nor does an explicit noStrike. Anything else,
        // such as a baseline shift, marks the run properties as unmodelled.
        for (const auto& [key, value] : attributes) {
            if (among(key, {"lang", "altLang", "sz", "b", "i", "u", "dirty", "smtClean"})) continue;
            if (key == "strike" && value == "noStrike") continue;
            b.noteUnmodelled("run properties");
        }
    } else if (name == "latin" && b.runDepth) {
        b.latin = text("typeface");
        // The typeface is also written into the font, so that build() sees a difference in
        // typeface when it compares runs.
        if (b.runFont) b.runFont->name = b.latin;
    } else if (name == "ea" && b.runDepth) {
        b.eastAsian = text("typeface");
    } else if (name == "cs" && b.runDepth) {
        b.complexScript = text("typeface");
    } else if (name == "srgbClr" && b.runDepth && b.runFont) {
        const auto value = attributes.get("val");
        b.runFont->color = value ? std::optional(razad::Color::argbHex(*value)) : std::nullopt;
    } else if (name == "schemeClr" && b.runDepth && b.runFont) {
        if (const auto index = schemeColorIndex(attributes.get("val").value_or(""))) {
            b.runFont->color = razad::Color::theme(*index, 0);
        }
    } else if (name == "t" && b.runDepth) {
        b.textDepth = level;
    }
    return true;
}

void DrawingInfoCollector::characters(std::string_view text) {
    // Text below an element that does not count is dropped, as is text outside any object.
    if (!innermostCounts() || stack_.empty()) return;
    Builder& b = *stack_.back();
    if (b.textDepth) b.runText += text;
}

bool DrawingInfoCollector::endElement() {
    if (path_.empty()) return false;
    const std::size_t level = path_.size();
    const bool semantic = semantic_.back();
    if (semantic && !stack_.empty()) {
        Builder& b = *stack_.back();
        // An empty depth is unequal to any level, so these tests match just the element that
        // opened each part. They run from the innermost part outward: a run must be stored before
        // its paragraph copies the runs, and paragraphs before the object is built.
        if (b.textDepth == level) b.textDepth.reset();
        if (b.runDepth == level) b.finishRun();
        if (b.paragraphDepth == level) {
            b.paragraphs.push_back({b.runs, b.paragraphAttributes});
            b.paragraphDepth.reset();
        }
        if (b.transformDepth == level) b.transformDepth.reset();
        if (b.depth == level) {
            if (capture_ && capture_->object == &b) capture_.reset();
            DrawingInfo::Object object = b.build();
            stack_.pop_back();
            // Popping first makes the enclosing group the top of the stack. Objects in a group
            // become its children, and the rest go to the top-level list.
            if (stack_.empty()) objects.push_back(std::move(object));
            else stack_.back()->children.push_back(std::move(object));
        }
    }
    path_.pop_back();
    scopes_.pop_back();
    semantic_.pop_back();
    return semantic;
}

void DrawingInfoCollector::capturedFragment(std::string_view xml) {
    if (!capture_) return;
    // Moving the capture out ends it at once, so a later property can start its own whatever is
    // decided below.
    const std::unique_ptr<Capture> capture = std::move(capture_);
    const auto& element = capture->element;
    const auto& inside = capture->descendants;
    bool record = false;
    if (element == "avLst") {
        record = inside.count("gd") > 0;
    } else if (among(element, {"effectLst", "effectDag", "lstStyle", "bodyPr", "pPr"})) {
        // Attributes alone are not a reason to keep these, since those of bodyPr and pPr are
        // already stored and judged in build().
        record = !inside.empty();
    } else if (element == "defRPr" || element == "endParaRPr") {
        bool otherAttribute = false;
        for (const auto& [key, value] : capture->attributes) otherAttribute |= key != "lang" && key != "dirty";
        record = !inside.empty() || otherAttribute;
    } else if (element == "solidFill") {
        // A plain srgbClr is not recorded, but one that holds an alpha child is, because alpha is
        // not among the four colour names.
        for (const auto& name : inside) record |= !among(name, {"srgbClr", "schemeClr", "prstClr", "sysClr"});
    } else if (element == "blipFill") {
        record = inside.count("srcRect") > 0 || inside.count("tile") > 0;
    } else {
        record = true;  // custGeom, gradFill, pattFill, extLst, an unknown prstGeom
    }
    if (!record) return;
    capture->object->properties.push_back({element, std::string(xml), capture->namespaces});
    capture->object->noteUnmodelled(element);
}

void DrawingInfoCollector::anchorEnded(const std::optional<razad::DrawingAnchor>& anchor) {
    // Just the top-level objects of this anchor receive it. Children of a group keep no anchor
    // from here.
    for (std::size_t i = anchorStart_; i < objects.size(); ++i) objects[i].anchor = anchor;
}

void DrawingInfoCollector::anchorDropped() {
    // The minimum keeps the start within the list, so an anchor that added no object erases
    // nothing.
    objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(std::min(anchorStart_, objects.size())), objects.end());
}

}  // namespace sheetxlsx
