#pragma once

// Shared by the xlsx codec's tests: the committed corpus (tests/data/corpus,
// made by tests/data/make_corpus.sh) and a one-call parse of a part.
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/XML/SAXDriver.h"

#include <string>
#include <string_view>

namespace sheetxlsx::testing {

inline std::string corpusPath(std::string_view name) { return std::string(SHEETXLSX_CORPUS_DIR) + "/" + std::string(name); }

inline razad::Bytes bytesOf(std::string_view text) { return razad::Bytes(text.begin(), text.end()); }

inline razad::ZipArchive openCorpus(std::string_view name) {
    return razad::ZipArchive::open(std::make_shared<razad::FileByteSource>(corpusPath(name)));
}

inline std::string corpusPart(std::string_view file, const std::string& part) {
    const razad::Bytes data = openCorpus(file).extract(part);
    return std::string(data.begin(), data.end());
}

// Runs the whole text through the handler; the driver's errors pass through.
template <typename Handler>
Handler& parseText(Handler& handler, std::string_view text, const std::string& path = "test.xml") {
    const razad::Bytes bytes = bytesOf(text);
    razad::SAXDriver::parse(bytes, path, handler);
    return handler;
}

template <typename Handler>
Handler parsed(std::string_view text) {
    Handler handler;
    parseText(handler, text);
    return handler;
}

}  // namespace sheetxlsx::testing

#include "RazadUved/Container/ZipWriter.h"

#include <map>

namespace sheetxlsx::testing {

// A package of the given parts (name to XML text), for hand-made cases.
inline razad::Bytes packageOf(const std::map<std::string, std::string>& parts) {
    razad::ZipWriter writer;
    for (const auto& [name, text] : parts) writer.add(name, bytesOf(text));
    return writer.finish();
}

// The parts of a minimal one-sheet package; tests add and replace parts.
inline std::map<std::string, std::string> minimalParts(std::string sheetData = "<sheetData/>") {
    const std::string ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    return {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
        {"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + ns + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"" + ns + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", "<worksheet>" + sheetData + "</worksheet>"},
    };
}

inline const std::string officeRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

}  // namespace sheetxlsx::testing
