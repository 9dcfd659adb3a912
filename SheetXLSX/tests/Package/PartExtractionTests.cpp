/*
 * Checks that extractPart gives the same bytes as the archive's own extract for each entry of four
 * corpus packages, and throws SheetError for a missing part or for data that contradict what the
 * entry declares.
 */
#include "SheetXLSX/Package/PartExtraction.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"

#include "RazadUved/Container/CRC32.h"
#include "RazadUved/Container/Deflate.h"
#include "RazadUved/Container/ZipWriter.h"
#include "RazadUved/IO/SheetError.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;

TEST(PartExtraction, WholeInflateAgreesWithTheArchiveReader) {
    for (const char* file : {"lxw_basic.xlsx", "lo_opx_features.xlsx", "zip_stored.xlsx", "zip_zip64.xlsx"}) {
        const razad::ZipArchive archive = openCorpus(file);
        for (const std::string& name : archive.names()) EXPECT_EQ(extractPart(archive, name), archive.extract(name)) << file << " " << name;
    }
}

TEST(PartExtraction, FaultsAreRefused) {
    const razad::ZipArchive archive = openCorpus("lxw_basic.xlsx");
    EXPECT_THROW(extractPart(archive, "xl/nothing.xml"), razad::SheetError);
    // Asking for the relationships of a part that does not exist gives an empty list, where
    // extractPart on the same name throws.
    EXPECT_TRUE(readRelationships(archive, "xl/nothing.xml").empty());
    EXPECT_EQ(readRelationships(archive, "xl/workbook.xml").size(), 6u);

    // Deflated entries whose data do not make the declared size, or fail the CRC.
    const razad::Bytes text = bytesOf(std::string(4000, 'a'));
    const razad::Bytes compressed = *razad::Deflate::deflate(text);
    razad::ZipWriter writer;
    // Each entry has a single fault: long.xml has the right CRC but declares 4001 bytes for 4000,
    // crc.xml the right size but a CRC with its lowest bit flipped.
    writer.addRaw("long.xml", compressed, 8, razad::CRC32::checksum(text), 4001);
    writer.addRaw("crc.xml", compressed, 8, razad::CRC32::checksum(text) ^ 1, 4000);
    const razad::Bytes bytes = writer.finish();
    const razad::ZipArchive broken = razad::ZipArchive::open(bytes);
    EXPECT_THROW(extractPart(broken, "long.xml"), razad::SheetError);
    EXPECT_THROW(extractPart(broken, "crc.xml"), razad::SheetError);
}
