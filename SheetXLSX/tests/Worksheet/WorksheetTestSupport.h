/*
 * Lets worksheet tests write one sheet and inspect the resulting XML as a string. write() has the
 * workbook writer build the part from a sheet and its options, then streams that part into the
 * text; element() cuts a single element out of it for comparison, and messages() reduces the
 * collected warnings to their wording. The registries live beside the text, so a test can also
 * look at the styles, strings and warnings the sheet left behind.
 */
#pragma once

#include "SheetXLSX/Worksheet/SharedStringTable.h"
#include "SheetXLSX/Worksheet/WorksheetWriter.h"
#include "SheetXLSX/Writing/StyleRegistry.h"
#include "SheetXLSX/Writing/WarningSink.h"

#include "RazadUved/Sheet/Sheet.h"

#include <string>
#include <vector>

namespace sheetxlsx::worksheettest {

// One sheet written the way the package writer writes it, with its own
// registries; `text` is head + rows + tail.
struct Written {
    StyleRegistry styles;
    SharedStringTable strings;
    WarningSink warnings;
    WorkbookWriter::SheetPart part;
    std::string text;

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& warning : warnings.warnings()) out.push_back(warning.message);
        return out;
    }
};

struct Options {
    bool fromPackage = false;
    bool active = false;
    std::vector<WorkbookWriter::TablePlan> tables;
    const WorkbookWriter::ImagePlan* image = nullptr;
    const WorkbookWriter::CommentPlan* comments = nullptr;
    WorkbookWriter::CellMetadataEntry cellMetadata;
};

// The part and text are replaced on each call, while styles, strings and warnings carry over, so a
// second write into the same Written starts from the registries the first one filled.
inline void write(Written& out, const razad::Sheet& sheet, const Options& options = {}) {
    out.part = WorkbookWriter::writeSheet({sheet,
                                           razad::DateEpoch::system1900(),
                                           out.styles,
                                           out.strings,
                                           options.fromPackage,
                                           options.active,
                                           options.comments,
                                           options.tables,
                                           {},
                                           options.image,
                                           {},
                                           options.cellMetadata,
                                           out.warnings});
    out.text.clear();
    PieceBuffer pieces([&](razad::ByteView bytes) { out.text.append(bytes.begin(), bytes.end()); });
    out.part.write(pieces);
    // Hands on whatever the buffer still holds; without it the end of the sheet could be missing
    // from the text.
    pieces.flush();
}

// The text between the first "<name" and its end ("/>" or "</name>").
inline std::string element(const std::string& text, const std::string& name) {
    const auto start = text.find("<" + name);
    if (start == std::string::npos) return {};
    const auto close = text.find("</" + name + ">", start);
    const auto tagEnd = text.find('>', start);
    // A self-closed tag wins only if it ends before the first closing tag, so an empty element
    // followed by a full one of the same name yields just the empty one.
    if (tagEnd != std::string::npos && text[tagEnd - 1] == '/' && (close == std::string::npos || tagEnd < close)) {
        return text.substr(start, tagEnd + 1 - start);
    }
    // The 3 covers the closing tag's two opening characters and its final bracket. An element that
    // never ends gives an empty string, as a missing one does.
    return close == std::string::npos ? std::string() : text.substr(start, close + name.size() + 3 - start);
}

}  // namespace sheetxlsx::worksheettest
