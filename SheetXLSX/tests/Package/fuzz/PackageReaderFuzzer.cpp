// Reads arbitrary input as an xlsx package through the whole reader, the
// inspector and the streaming reader. Input that starts with "PK" is the
// package itself; otherwise its first byte chooses the part the rest becomes
// in a minimal package ('w' worksheet, 's' styles, 't' shared strings, 'b'
// workbook), so that the XML readers are fuzzed without the deflate layer in
// the way. Only SheetError may come out; memory stays within the limits below.
// A shared-strings part read by the one-pass road (whole or in runs side by side)
// must read the same through the SAX road.
#include "RazadUved/Container/ZipWriter.h"
#include "RazadUved/IO/SheetError.h"
#include "SheetXLSX/Package/Inspection.h"
#include "SheetXLSX/Package/PackageReader.h"
#include "SheetXLSX/Package/StreamingReader.h"
#include "SheetXLSX/Reading/SharedStrings.h"

#include "RazadUved/XML/SAXDriver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace {

const std::string relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

razad::Bytes packageAround(char kind, std::string_view xml) {
    std::map<std::string, std::string> parts{
        {"[Content_Types].xml", "<Types><Override PartName=\"/xl/workbook.xml\" ContentType=\"x.sheet.main+xml\"/></Types>"},
        {"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + relationships +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" r:id=\"rId1\"/><sheet name=\"T\" "
                            "r:id=\"rId1\"/></sheets><definedNames><definedName name=\"N\" localSheetId=\"0\">S!$A$1"
                            "</definedName></definedNames></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + relationships +
                                           "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c t=\"s\" s=\"1\"><v>0</v></c></row></sheetData></worksheet>"},
        {"xl/sharedStrings.xml", "<sst><si><t>a</t></si></sst>"},
        {"xl/styles.xml", "<styleSheet><cellXfs><xf/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"},
    };
    const char* names[] = {"xl/worksheets/sheet1.xml", "xl/styles.xml", "xl/sharedStrings.xml", "xl/workbook.xml"};
    const std::string kinds = "wstb";
    parts[names[kinds.find(kind) == std::string::npos ? 0 : kinds.find(kind)]] = std::string(xml);
    razad::ZipWriter writer;
    for (const auto& [name, text] : parts) {
        writer.add(name, razad::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), true);
    }
    return writer.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const razad::Bytes package =
        input.starts_with("PK") ? razad::Bytes(data, data + size) : packageAround(input[0], input.substr(1));
    if (input[0] == 't') {
        const std::string_view part = input.substr(1);
        const auto plain = sheetxlsx::plainSharedStrings(part);
        if (sheetxlsx::plainSharedStrings(part, 1) != plain) std::abort();  // in runs side by side it reads alike
        if (plain) {
            sheetxlsx::SharedStringsParser sax;
            try {
                razad::SAXDriver::parse(razad::ByteView(data + 1, size - 1), "xl/sharedStrings.xml", sax);
            } catch (const razad::SheetError&) {
                std::abort();  // the one-pass road read a part the SAX road refuses
            }
            if (sax.strings != *plain || !sax.collectors.empty()) std::abort();
        }
    }
    razad::ReadOptions options;
    options.limits.maxEntries = 1'000;
    options.limits.maxExpandedBytes = 64 << 20;
    options.cellLimit = 100'000;
    options.concurrency = 1;
    try {
        sheetxlsx::readPackage(package, options);
    } catch (const razad::SheetError&) {
    }
    try {
        razad::InspectOptions inspect;
        inspect.countsCells = true;
        inspect.limits = options.limits;
        sheetxlsx::inspectPackage(razad::ZipArchive::open(package, options.limits), razad::SheetFormat::xlsx, inspect);
    } catch (const razad::SheetError&) {
    }
    try {
        const auto reader = sheetxlsx::XLSXStreamingReader::open(package, options.limits);
        for (const std::string& sheet : reader->sheetNames()) {
            razad::StreamingReadOptions streaming;
            streaming.includesStyles = true;
            reader->forEachRow(sheet, 0, streaming, [](const razad::StreamedRow&) {});
        }
    } catch (const razad::SheetError&) {
    }
    return 0;
}
