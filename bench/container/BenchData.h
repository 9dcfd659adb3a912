#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Container/ZipWriter.h"

#include <cstdint>
#include <iterator>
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

// A shared-strings part of about `size` bytes, shaped like the ones
// spreadsheet applications write for a workbook in several languages: short
// strings (about half their bytes in multi-byte characters), some with
// preserved spaces or references, some rich text runs.
inline std::string sharedStringsXML(std::size_t size) {
    static const char* const words[] = {
        "Total", "Revenue", "Q3", "Caf\xC3\xA9", "M\xC3\xBCnchen", "&amp;", "Invoice", "2024-01-31", "Customer",
        "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD",                    // Tokyo-to
        "\xE5\xA3\xB2\xE4\xB8\x8A\xE9\xAB\x98",                    // sales
        "\xE5\x90\x88\xE8\xA8\x88",                                // total
        "\xE9\xA1\xA7\xE5\xAE\xA2",                                // customer
        "\xD0\x98\xD1\x82\xD0\xBE\xD0\xB3\xD0\xBE",                    // Itogo
        "\xD0\x92\xD1\x8B\xD1\x80\xD1\x83\xD1\x87\xD0\xBA\xD0\xB0",        // Vyruchka
        "\xCE\xA3\xCF\x8D\xCE\xBD\xCE\xBF\xCE\xBB\xCE\xBF",              // Synolo
    };
    std::mt19937 rng(11);
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"1000000\" "
        "uniqueCount=\"1000000\">";
    xml.reserve(size + 512);
    const auto phrase = [&] {
        std::string text = words[rng() % std::size(words)];
        for (unsigned n = rng() % 4; n > 0; --n) {
            text += ' ';
            text += words[rng() % std::size(words)];
        }
        if (rng() % 3 == 0) text += " " + std::to_string(rng() % 100000);
        return text;
    };
    while (xml.size() < size) {
        const unsigned kind = rng() % 20;
        if (kind < 15) {
            xml += "<si><t>" + phrase() + "</t></si>";
        } else if (kind < 18) {
            xml += "<si><t xml:space=\"preserve\"> " + phrase() + " </t></si>";
        } else {
            xml += "<si><r><rPr><b/><sz val=\"11\"/><color theme=\"1\"/><rFont val=\"Calibri\"/><family val=\"2\"/>"
                   "<scheme val=\"minor\"/></rPr><t>" +
                   phrase() + "</t></r><r><rPr><sz val=\"11\"/><rFont val=\"Calibri\"/></rPr><t xml:space=\"preserve\"> " +
                   phrase() + "</t></r></si>";
        }
    }
    xml += "</sst>";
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
