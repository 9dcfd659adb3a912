#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Container/ZipWriter.h"

#include <cstdint>
#include <random>
#include <string>

namespace bench {

// A worksheet part of about `size` bytes, shaped like the ones spreadsheet
// applications write (rows of cells with attributes, numbers and shared-string indexes).
inline std::string worksheetXML(std::size_t size) {
    std::mt19937 rng(7);
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheetData>";
    xml.reserve(size + 256);
    for (int row = 1; xml.size() < size; ++row) {
        const std::string r = std::to_string(row);
        xml += "<row r=\"" + r + "\" spans=\"1:5\">";
        const char* columns[] = {"A", "B", "C", "D", "E"};
        for (int c = 0; c < 5; ++c) {
            xml += "<c r=\"";
            xml += columns[c];
            xml += r + "\"";
            if (c == 0) {
                xml += " t=\"s\"><v>" + std::to_string(rng() % 5000) + "</v></c>";
            } else if (c == 4) {
                xml += " s=\"2\"><f>SUM(B" + r + ":D" + r + ")</f><v>" + std::to_string(rng() % 100000) + "</v></c>";
            } else {
                xml += " s=\"1\"><v>" + std::to_string(rng() % 1000000) + "." + std::to_string(rng() % 100) +
                       "</v></c>";
            }
        }
        xml += "</row>";
    }
    xml += "</sheetData></worksheet>";
    return xml;
}

// A package holding the part as one deflated entry.
inline razad::Bytes packageOf(const std::string& xml, int level = 6) {
    razad::ZipWriter writer;
    writer.compressionLevel() = level;
    writer.add("xl/worksheets/sheet1.xml", razad::asBytes(xml));
    return writer.finish();
}

}  // namespace bench
