/*
 * Turns a cell-metadata part into sets of 1-based block numbers and, on save, works out which
 * number each cell must carry. MetadataParser gathers types, future blocks and cell blocks in
 * document order, because records refer to them by position. classifyBlocks then follows each
 * record through those lists. rewrite takes the resulting sets from the preservation store, drops
 * markers from cells that are no longer dynamic-array origins and adds them to origins that lack
 * one.
 */
#include "SheetXLSX/Extensions/DynamicArrayMetadata.h"

#include "SheetXLSX/Extensions/PartText.h"

#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Model/UnicodeText.h"
#include "RazadUved/XML/SAXDriver.h"

namespace sheetxlsx::DynamicArrayMetadata {
namespace {

constexpr std::string_view mainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Bounds both parser stacks; the message in startElement spells the number out and must change
// with it.
constexpr std::size_t nestingLimit = 256;

// True for an empty list. Namespace declarations are not seen here, as startElement takes them out
// first.
bool onlyAttributes(const std::vector<std::pair<std::string_view, std::string_view>>& attributes,
                    std::initializer_list<std::string_view> allowed) {
    for (const auto& [name, value] : attributes) {
        bool found = false;
        for (auto a : allowed) found = found || a == name;
        if (!found) return false;
    }
    return true;
}

// No index results from absent text or from text that does not parse as an integer; callers treat
// both alike.
std::optional<std::int64_t> indexOf(const std::optional<std::string>& text) {
    return text ? parseInteger(std::string_view(*text)) : std::nullopt;
}

}  // namespace

// Recognizes an element by its name, namespace, parent and depth together, so the same name
// elsewhere in the tree is not mistaken for it. Both stacks grow by one entry for each element
// accepted, and endElement takes both entries off again.
void MetadataParser::startElement(std::string_view name, const razad::XMLAttributes& allAttributes) {
    // With 256 elements open the next one fails, before anything is pushed.
    if (stack_.size() >= nestingLimit) {
        fail(razad::SheetError::malformedPart(part_, "cell metadata nesting exceeds 256 elements"));
        return;
    }
    // Each element gets its own copy of the parent's prefixes, so declarations made inside it
    // vanish when its entry is popped. The default namespace is kept under the empty prefix.
    auto scope = namespaceStack_.empty() ? std::map<std::string, std::string>() : namespaceStack_.back();
    // Holds the attributes without the xmlns ones, so that declaring a namespace on a block does
    // not cost it its pure mark.
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    for (const auto& [key, value] : allAttributes) {
        if (key == "xmlns") scope[""] = std::string(value);
        else if (key.substr(0, 6) == "xmlns:") scope[std::string(key.substr(6))] = std::string(value);
        else attributes.emplace_back(key, value);
    }
    namespaceStack_.push_back(std::move(scope));
    // The prefix comes from the driver's qualified name; without a driver the plain name serves
    // instead. A prefix with no declaration in scope gives no uri, and the element then counts as
    // foreign.
    const std::string_view qualified = driver ? driver->currentQualifiedName() : name;
    const std::size_t colon = qualified.find(':');
    const std::string prefix(colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon));
    const auto& map = namespaceStack_.back();
    const auto found = map.find(prefix);
    const std::optional<std::string> uri = found == map.end() ? std::nullopt : std::optional(found->second);
    const bool main = uri == mainNamespace;
    // Copied before the push, which may move the stack's strings.
    const std::string parent = stack_.empty() ? std::string() : stack_.back();
    // Elements outside the main namespace are stored as "?", so no parent check below can match
    // them and endElement closes no block for them.
    stack_.push_back(main ? std::string(name) : "?");
    const std::size_t depth = stack_.size();
    if (stack_.front() != "metadata") return;
    auto get = [&](std::string_view key) -> std::optional<std::string_view> {
        for (const auto& [k, v] : attributes) {
            if (k == key) return v;
        }
        return std::nullopt;
    };

    if (main && name == "metadataType" && parent == "metadataTypes" && depth == 3) {
        // A type without a name still takes a slot, since records name types by position: dropping
        // the first of two would make t="2" point past the end.
        types.emplace_back(get("name").value_or(""));
        return;
    }
    if (main && name == "futureMetadata" && parent == "metadata" && depth == 2) {
        const auto futureName = get("name");
        // Without a name the blocks that follow are still gathered, but endElement stores them
        // nowhere.
        futureName_ = futureName ? std::optional<std::string>(std::string(*futureName)) : std::nullopt;
        futureBlocks_.clear();
        return;
    }
    if (main && name == "bk" && parent == "futureMetadata" && depth == 3) {
        // Starts pure only if bk carries no attributes; it becomes recognized and dynamic only
        // through a properties element inside it.
        futureBlock_ = FutureBlock{false, attributes.empty(), false, 0};
        return;
    }
    // Inside a future block the expected path is extLst, ext, dynamicArrayProperties. Anything off
    // that path falls through to the end of this branch and withdraws pure, so the block will not
    // be reused or removed as a plain marker.
    if (futureBlock_) {
        FutureBlock& block = *futureBlock_;
        if (main && name == "extLst" && parent == "bk" && depth == 4) return;
        if (main && name == "ext" && parent == "extLst" && depth == 5) {
            const auto uriAttribute = get("uri");
            if (!uriAttribute) {
                extensionIsDynamic_ = false;
                block.pure = false;
            } else {
                // The uri is matched without regard to case. Any attribute beside uri holds
                // something the marker does not need, so it costs the block its pure mark.
                extensionIsDynamic_ = razad::text::lowerCased(*uriAttribute) == extensionURI;
                if (!extensionIsDynamic_ || attributes.size() != 1) block.pure = false;
            }
            return;
        }
        if (name == "dynamicArrayProperties" && uri == dynamicArrayNamespace && depth == 6 && extensionIsDynamic_ &&
            parent == "ext") {
            ++block.propertiesCount;
            const auto flag = get("fDynamic");
            // Recognized needs exactly one properties element with fDynamic absent or a plain
            // boolean. A second element raises the count to 2 and clears the mark, after which
            // classifyBlocks passes the block over.
            block.recognized = block.propertiesCount == 1 &&
                               (!flag || *flag == "0" || *flag == "1" || *flag == "true" || *flag == "false");
            block.dynamic = isTrueAttribute(flag);
            const auto collapsed = get("fCollapsed");
            // An unknown attribute, or fCollapsed with any value but "0" or "false", is more than
            // a bare marker says.
            if (!onlyAttributes(attributes, {"fDynamic", "fCollapsed"}) ||
                (collapsed && *collapsed != "0" && *collapsed != "false")) {
                block.pure = false;
            }
            return;
        }
        block.pure = false;
        return;
    }
    if (main && name == "bk" && parent == "cellMetadata" && depth == 3) {
        cellBlock_ = Block{{}, attributes.empty()};
        return;
    }
    if (cellBlock_) {
        if (main && name == "rc" && parent == "bk" && depth == 4) {
            const auto type = parseInteger(get("t"));
            const auto value = parseInteger(get("v"));
            // A record with a missing or unreadable number, or a negative v, is left out, and the
            // block loses pure because its records no longer tell all it held. The range of t is
            // checked in classifyBlocks.
            if (type && value && *value >= 0) {
                cellBlock_->records.push_back({*type, *value});
                if (!onlyAttributes(attributes, {"t", "v"})) cellBlock_->pure = false;
            } else {
                cellBlock_->pure = false;
            }
            return;
        }
        cellBlock_->pure = false;
    }
}

void MetadataParser::endElement(std::string_view name) {
    if (stack_.empty()) return;
    const std::size_t depth = stack_.size();
    const std::string parent = depth >= 2 ? stack_[depth - 2] : std::string();
    if (stack_.back() != "?") {
        if (name == "bk" && parent == "futureMetadata" && depth == 3) {
            // Appended in document order: the position here is the v that a record uses.
            if (futureBlock_) futureBlocks_.push_back(*futureBlock_);
            futureBlock_.reset();
        } else if (name == "futureMetadata" && depth == 2 && futureName_) {
            // A later futureMetadata of the same name replaces the blocks of the earlier one.
            future[*futureName_] = futureBlocks_;
            futureName_.reset();
        } else if (name == "bk" && parent == "cellMetadata" && depth == 3) {
            // Stored even when it has no records, so that the numbers of the blocks after it stay
            // right.
            if (cellBlock_) blocks.push_back(std::move(*cellBlock_));
            cellBlock_.reset();
        } else if (name == "ext") {
            extensionIsDynamic_ = false;
        }
    }
    stack_.pop_back();
    namespaceStack_.pop_back();
}

// Follows each record from its 1-based type to its 0-based future block. With XLDAPR as the first
// type, a first cell block holding t="1" v="0" leads to types[0] and then future block 0, and the
// result is filed under number 1. Pure numbers are a subset of the dynamic ones, and those of the
// recognized ones.
Classification classifyBlocks(const MetadataParser& parser) {
    Classification result;
    const auto future = parser.future.find("XLDAPR");
    for (std::size_t i = 0; i < parser.blocks.size(); ++i) {
        const std::int64_t number = std::int64_t(i) + 1;
        const auto& block = parser.blocks[i];
        for (const auto& record : block.records) {
            if (record.type < 1 || record.type > std::int64_t(parser.types.size()) ||
                parser.types[std::size_t(record.type - 1)] != "XLDAPR") {
                continue;
            }
            if (future == parser.future.end() || record.value < 0 ||
                record.value >= std::int64_t(future->second.size())) {
                continue;
            }
            const auto& futureBlock = future->second[std::size_t(record.value)];
            if (!futureBlock.recognized) continue;
            result.recognizedIndices.insert(number);
            if (futureBlock.dynamic) {
                result.dynamicIndices.insert(number);
                // A pure number stands for one dynamic marker and nothing else, which lets rewrite
                // hand it to other cells or take it away without losing other metadata.
                if (block.pure && block.records.size() == 1 && futureBlock.pure) result.pureDynamicIndices.insert(number);
            }
        }
    }
    return result;
}

MetadataRead readMetadataPart(razad::ByteView part, const std::string& partPath) {
    MetadataParser parser(partPath);
    // On a SheetError the half-filled parser is dropped, so the caller gets either a
    // classification or a warning, not both.
    try {
        razad::SAXDriver::parse(part, partPath, parser);
    } catch (const razad::SheetError&) {
        return {std::nullopt,
                razad::ConversionWarning{
                    razad::ConversionWarning::Kind::degraded, razad::ConversionWarning::Subject::formulas,
                    std::nullopt, std::nullopt,
                    "cell metadata could not be read; array kinds are unknown and source metadata is retained only "
                    "when unknown-part preservation is enabled",
                    razad::ConversionWarning::Context{razad::ConversionWarning::Code::formulasDynamicArrayMetadata(),
                                                      partPath, std::nullopt, std::nullopt}}};
    }
    return {classifyBlocks(parser), std::nullopt};
}

// The single cell block has t="1" v="0", so cells refer to it as cm 1, the target rewrite picks
// when it asks for a new part.
std::string newPartXML() {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<metadata xmlns=\"";
    out += mainNamespace;
    out += "\" xmlns:xda=\"";
    out += dynamicArrayNamespace;
    out += "\"><metadataTypes count=\"1\"><metadataType name=\"XLDAPR\" minSupportedVersion=\"120000\" copy=\"1\""
           " pasteAll=\"1\" pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" rowColShift=\"1\" clearFormats=\"1\""
           " clearComments=\"1\" assign=\"1\" coerce=\"1\" cellMeta=\"1\"/></metadataTypes>"
           "<futureMetadata name=\"XLDAPR\" count=\"1\"><bk><extLst><ext uri=\"";
    out += extensionURI;
    out += "\"><xda:dynamicArrayProperties fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk></futureMetadata>"
           "<cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata></metadata>";
    return out;
}

Rewrite rewrite(const std::vector<razad::Sheet>& sheets, const razad::PreservationStore& store, bool fromPackage,
                const std::map<std::string, razad::OpaquePart>& keptParts) {
    // The pointers refer to the caller's sheets, so nothing is copied and they serve only for this
    // call.
    std::vector<const razad::Sheet*> pointers;
    for (const auto& sheet : sheets) pointers.push_back(&sheet);
    return rewrite(pointers, store, fromPackage, keptParts);
}

Rewrite rewrite(const std::vector<const razad::Sheet*>& sheets, const razad::PreservationStore& store,
                bool fromPackage, const std::map<std::string, razad::OpaquePart>& keptParts) {
    Rewrite result;
    // The source part counts only if it is kept in this save; otherwise its numbers would point at
    // nothing.
    const bool hasSource = fromPackage && store.cellMetadataPath && keptParts.count(*store.cellMetadataPath);
    std::optional<std::int64_t> target;
    if (hasSource) {
        // The lowest pure number serves all new markers: from 3 and 5, cells get "3". With no pure
        // number target stays empty, which matters only if an origin lacks a marker.
        if (!store.pureDynamicArrayMetadataIndices.empty()) target = *store.pureDynamicArrayMetadataIndices.begin();
    } else {
        bool anyOrigin = false;
        for (const auto* sheet : sheets) anyOrigin = anyOrigin || !sheet->primaryTable().dynamicArrayOrigins.empty();
        if (anyOrigin) {
            target = 1;
            std::string path = "xl/metadata.xml";
            // Tries xl/metadata.xml, then xl/metadata1.xml, xl/metadata2.xml and so on until no
            // kept part has the name.
            for (std::int64_t n = 1; keptParts.count(path); ++n) path = "xl/metadata" + std::to_string(n) + ".xml";
            result.newPartPath = path;
        }
    }
    const std::string metadataPath = store.cellMetadataPath.value_or("metadata");
    for (const auto* pointer : sheets) {
        const razad::Sheet& sheet = *pointer;
        const razad::Table& table = sheet.primaryTable();
        auto where = [&](const razad::CellRef& cell) { return sheet.name + "!" + cell.a1Text(); };
        const bool fromSource = table.xlsxCellMetadataSourceID.matches(store.cellMetadataSourceID);
        // Numbers from another workbook mean nothing in this one. A pure dynamic marker may be
        // dropped, as the table's origins say where markers belong, but a value index or any other
        // cell index has no counterpart here and stops the save.
        if (!fromSource) {
            for (const auto& [cell, metadata] : table.xlsxCellMetadata) {
                if (!metadata.cell && !metadata.value) continue;
                const auto index = indexOf(metadata.cell);
                if (!metadata.value && index && table.xlsxPureDynamicMetadataIndices.count(*index)) continue;
                throw razad::SheetError::unsupportedFeature("cannot import cell metadata at " + where(cell) +
                                                            ": its unknown or value metadata belongs to another workbook");
            }
        }
        std::map<razad::CellRef, razad::XLSXCellMetadata> working;
        // Starts empty without a source part, so no old number is written against a missing or new
        // one.
        if (fromSource && hasSource) working = table.xlsxCellMetadata;
        for (auto& [cell, metadata] : working) {
            const auto index = indexOf(metadata.cell);
            // Only a dynamic marker on a cell that is no longer an origin goes on to be removed;
            // other cell metadata stays as it was.
            if (!index || !store.dynamicArrayMetadataIndices.count(*index) || table.dynamicArrayOrigins.count(cell)) {
                continue;
            }
            if (!store.pureDynamicArrayMetadataIndices.count(*index)) {
                throw razad::SheetError::unsupportedFeature("cannot remove dynamic-array metadata at " + where(cell) +
                                                            ": its cell metadata block also holds unknown records in " +
                                                            metadataPath);
            }
            // Clears the cell index alone; a value index on the same cell survives.
            metadata.cell.reset();
        }
        for (const auto& origin : table.dynamicArrayOrigins) {
            const auto range = table.arrayFormulas.find(origin);
            const auto value = table.value(origin);
            // The origin must be the top-left cell of its range, on this sheet if the range names
            // one, and hold a formula.
            if (range == table.arrayFormulas.end() || range->second.topLeft() != origin ||
                (range->second.sheet && *range->second.sheet != sheet.name) || !value ||
                value->kind() != razad::CellValue::Kind::formula) {
                throw razad::SheetError::invalidWorkbook("dynamic array origin " + where(origin) +
                                                         " must hold a formula at the top-left of its array range");
            }
            const auto existing = working.find(origin);
            if (existing != working.end()) {
                const auto index = indexOf(existing->second.cell);
                // A marker already there is kept with its own number, even if its block is not
                // pure.
                if (index && store.dynamicArrayMetadataIndices.count(*index)) continue;
                if (existing->second.cell) {
                    throw razad::SheetError::unsupportedFeature("cannot replace unknown cell metadata at " +
                                                                where(origin) + " with dynamic-array metadata");
                }
            }
            // Reached only with a source part, since without one any origin has already set target
            // to 1.
            if (!target) {
                throw razad::SheetError::unsupportedFeature(
                    "cannot add dynamic-array metadata at " + where(origin) +
                    ": the existing metadata part has no reusable pure dynamic-array block");
            }
            razad::XLSXCellMetadata metadata;
            metadata.cell = std::to_string(*target);
            // The cell gets the marker next to the value index it already had.
            if (existing != working.end()) metadata.value = existing->second.value;
            working[origin] = metadata;
        }
        // One map for each sheet, empty ones included, so positions match the input order.
        result.sheets.push_back(std::move(working));
    }
    return result;
}

}  // namespace sheetxlsx::DynamicArrayMetadata
