// Opens arbitrary bytes as a ZIP archive and reads every entry whole and as a
// stream. Only SheetError may come out; memory stays within the limits below.
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/IO/SheetError.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace razad;
    ZipLimits limits;
    limits.maxEntries = 1'000;
    limits.maxExpandedBytes = 64 << 20;
    try {
        const ZipArchive archive = ZipArchive::open(Bytes(data, data + size), limits);
        for (const std::string& name : archive.names()) {
            try {
                archive.extract(name);
            } catch (const SheetError&) {
            }
            try {
                archive.rawEntry(name);
                ZipEntryStream stream = archive.entryStream(name);
                while (stream.nextPiece()) {
                }
            } catch (const SheetError&) {
            }
        }
    } catch (const SheetError&) {
    }
    return 0;
}
