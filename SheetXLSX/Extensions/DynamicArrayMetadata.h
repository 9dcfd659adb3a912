#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/CellMetadata.h"
#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/XML/SAXHandler.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The workbook's cell-metadata part as far as it marks dynamic-array
// (spilling) formulas: read into sets of cm indices, and on save the cm text
// of every cell chosen so that exactly the dynamic-array origins carry the
// marker. A source metadata part is never rewritten; a new one is made only
// when a workbook needs one and has none.
namespace sheetxlsx::DynamicArrayMetadata {

inline constexpr std::string_view dynamicArrayNamespace =
    "http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray";
inline constexpr std::string_view extensionURI = "{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}";
inline constexpr std::string_view relationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sheetMetadata";
inline constexpr std::string_view contentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml";

// Reads a metadata part. Fails (through the driver) only on nesting deeper
// than 256 elements; whatever else it does not understand withdraws the
// "pure" or "recognized" mark of the block it sits in.
class MetadataParser final : public razad::SAXHandler {
public:
    struct FutureBlock {
        bool dynamic = false;
        bool pure = false;
        bool recognized = false;
        std::int64_t propertiesCount = 0;
    };
    struct Record {
        std::int64_t type = 0;   // 1-based into types
        std::int64_t value = 0;  // 0-based into the future blocks of that type
    };
    struct Block {
        std::vector<Record> records;
        bool pure = false;
    };

    explicit MetadataParser(std::string part) : part_(std::move(part)) {}

    std::vector<std::string> types;
    std::map<std::string, std::vector<FutureBlock>> future;
    std::vector<Block> blocks;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view) override {}
    void endElement(std::string_view name) override;

private:
    std::string part_;
    std::vector<std::string> stack_;
    std::vector<std::map<std::string, std::string>> namespaceStack_;
    std::optional<std::string> futureName_;
    std::vector<FutureBlock> futureBlocks_;
    std::optional<FutureBlock> futureBlock_;
    bool extensionIsDynamic_ = false;
    std::optional<Block> cellBlock_;
};

struct Classification {
    std::set<std::int64_t> dynamicIndices;
    std::set<std::int64_t> pureDynamicIndices;
    std::set<std::int64_t> recognizedIndices;
};
Classification classifyBlocks(const MetadataParser& parser);

// What the package reader takes from the metadata part: the classification,
// or (for a part that does not parse) the formulas warning on `partPath`.
struct MetadataRead {
    std::optional<Classification> classification;
    std::optional<razad::ConversionWarning> warning;
};
MetadataRead readMetadataPart(razad::ByteView part, const std::string& partPath);

// The new metadata part: one XLDAPR type, one dynamic future block, cm 1.
std::string newPartXML();

struct Rewrite {
    std::vector<std::map<razad::CellRef, razad::XLSXCellMetadata>> sheets;  // in sheet order
    std::optional<std::string> newPartPath;
};
// The cm and vm of every sheet's cells for one save. Throws SheetError
// (unsupportedFeature, invalidWorkbook) when the markers cannot be made
// right; the workbook is not changed.
Rewrite rewrite(const std::vector<const razad::Sheet*>& sheets, const razad::PreservationStore& store,
                bool fromPackage, const std::map<std::string, razad::OpaquePart>& keptParts);
Rewrite rewrite(const std::vector<razad::Sheet>& sheets, const razad::PreservationStore& store, bool fromPackage,
                const std::map<std::string, razad::OpaquePart>& keptParts);

}  // namespace sheetxlsx::DynamicArrayMetadata
