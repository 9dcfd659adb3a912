/*
 * Builds a PivotCache from the SAX events of one definition part. The root's attributes go into
 * the cache or the kept map, each cacheField is gathered in field_ until its end tag, and the
 * finished lists move into the cache when the root closes. Children the model has no place for are
 * captured as raw XML and come back through capturedFragment. depth_ ties these together, since it
 * tells a top-level child from a child of the open field. readPivotCacheDefinition runs the parser
 * and turns a parse error into a warning.
 */
#include "SheetXLSX/Pivots/PivotCacheParser.h"

#include "SheetXLSX/Extensions/PartText.h"
#include "SheetXLSX/Pivots/PivotTableParser.h"

#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Model/DateCellValues.h"
#include "RazadUved/XML/SAXDriver.h"

namespace sheetxlsx {
namespace {

using razad::PivotItem;

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

PivotItem dateItem(std::string_view text) {
    const auto value = razad::parseISOCellValue(text);
    if (value && value->kind() == razad::CellValue::Kind::date) {
        if (const auto date = value->dateValue()) return PivotItem::date(*date);
    }
    // A time of day or a duration is no date: the text stays as written.
    return PivotItem::text(std::string(text));
}

}  // namespace

PivotCacheParser::PivotCacheParser() : cache(placeholderPivotCache()) {}

void PivotCacheParser::startElement(std::string_view name, const razad::XMLAttributes& attributes) {
    // The number of open ancestors: 0 for the root, 1 for its children, 3 for the children of a
    // cacheField inside cacheFields.
    const std::int64_t before = depth_++;
    if (before == 0) {
        cache.refreshesOnLoad = isTrueAttribute(attributes.get("refreshOnLoad"));
        cache.recordCount = parseInteger(attributes.get("recordCount"));
        if (auto by = attributes.get("refreshedBy")) cache.refreshedBy = std::string(*by);
        for (const auto& [key, value] : attributes) {
            // The relationship id, under whatever prefix, and the default namespace are not kept
            // because the writer supplies its own.
            if (key == "refreshOnLoad" || key == "recordCount" || key == "refreshedBy" || key == "r:id" ||
                key == "xmlns" || endsWith(key, ":id")) {
                continue;
            }
            // Prefixed declarations stay: kept attributes and fragments may use them.
            attributes_[std::string(key)] = std::string(value);
        }
        return;
    }
    if ((before == 1 && name != "cacheSource" && name != "cacheFields") ||
        (field_ && before == fieldDepth_ && name != "sharedItems")) {
        // capturedFragment files the XML under this name and ignores the one it is handed.
        capturedName_ = driver ? std::string(driver->currentQualifiedName()) : std::string(name);
        captureElement(false);
        return;
    }
    if (name == "worksheetSource") {
        if (auto ref = attributes.get("ref")) {
            // A missing or unreadable ref leaves the placeholder's A1 in place.
            if (auto range = razad::CellRange::fromA1(*ref)) cache.sourceRef = *range;
        }
        const auto sourceName = attributes.get("name");
        cache.sourceName = sourceName ? std::optional<std::string>(std::string(*sourceName)) : std::nullopt;
        cache.sourceSheet = std::string(attributes.get("sheet").value_or(""));
    } else if (name == "cacheField") {
        razad::PivotCacheField field(std::string(attributes.get("name").value_or("")),
                                     parseInteger(attributes.get("numFmtId")), {});
        for (const auto& [key, value] : attributes) {
            if (key != "name" && key != "numFmtId") field.otherAttributes[std::string(key)] = std::string(value);
        }
        field_ = std::move(field);
        // depth_ already counts this cacheField, so it equals `before` for the field's direct
        // children.
        fieldDepth_ = depth_;
    } else if (name == "sharedItems") {
        if (!field_) return;
        inSharedItems_ = true;
        for (const auto& [key, value] : attributes) {
            // The writer counts the items itself, so a source count is not carried along.
            if (key != "count") field_->sharedItemAttributes[std::string(key)] = std::string(value);
        }
    } else if (inSharedItems_ && field_ && name.size() == 1) {
        const std::string_view value = attributes.get("v").value_or("");
        switch (name[0]) {
        case 's': field_->sharedItems.push_back(PivotItem::text(std::string(value))); break;
        // An unreadable number becomes 0 instead of being skipped, which keeps the positions of
        // the items after it.
        case 'n': field_->sharedItems.push_back(PivotItem::number(parseDouble(value).value_or(0))); break;
        case 'b': field_->sharedItems.push_back(PivotItem::boolean(isTrueAttribute(attributes.get("v")))); break;
        case 'e': field_->sharedItems.push_back(PivotItem::error(std::string(value))); break;
        case 'm': field_->sharedItems.push_back(PivotItem::missing()); break;
        case 'd': field_->sharedItems.push_back(dateItem(value)); break;
        default: break;
        }
    }
}

void PivotCacheParser::endElement(std::string_view name) {
    --depth_;
    // The root's end brings depth_ back to 0. Until then the cache still has the placeholder's
    // empty field list.
    if (depth_ == 0) {
        cache.fields = std::move(fields_);
        cache.otherAttributes = std::move(attributes_);
        cache.fragments = std::move(fragments_);
    } else if (name == "sharedItems") {
        inSharedItems_ = false;
    } else if (name == "cacheField") {
        if (field_) fields_.push_back(std::move(*field_));
        // A moved-from optional still counts as set; without the reset, later elements would be
        // taken for parts of this field.
        field_.reset();
    }
}

void PivotCacheParser::capturedFragment(std::string_view, std::string_view xml) {
    // startElement counted the captured element, so the count is taken back here. Inside a field
    // depth_ goes from 4 to 3, which equals fieldDepth_, and the fragment joins the field; at top
    // level it goes from 2 to 1 and the fragment joins the cache.
    --depth_;
    razad::XMLFragment fragment{capturedName_, std::string(xml)};
    if (field_ && depth_ == fieldDepth_) field_->fragments.push_back(std::move(fragment));
    else fragments_.push_back(std::move(fragment));
}

PivotCacheRead readPivotCacheDefinition(razad::ByteView part, const std::string& partPath,
                                        const std::string& relationshipId, std::int64_t cacheId) {
    PivotCacheParser parser;
    // Only a SheetError becomes a warning; another exception passes on to the caller. A
    // half-filled cache is discarded with the parser.
    try {
        razad::SAXDriver::parse(part, partPath, parser);
    } catch (const razad::SheetError&) {
        return {std::nullopt,
                razad::ConversionWarning{razad::ConversionWarning::Kind::dropped,
                                         razad::ConversionWarning::Subject::objects, std::nullopt, std::nullopt,
                                         partPath + " could not be parsed; the pivot cache it describes was skipped",
                                         std::nullopt}};
    }
    razad::PivotCache cache = std::move(parser.cache);
    cache.definitionPath = partPath;
    cache.relationshipId = relationshipId;
    cache.cacheId = cacheId;
    return {std::move(cache), std::nullopt};
}

}  // namespace sheetxlsx
