// The CSV reader over any bytes: decoding (strict and lossy, given encodings),
// the hint line, sniffing, the grammar, inference with a date pattern and the
// cell limit, then the writer over what was read. Nothing may crash, and a
// read followed by a write and a second read must keep every cell's text.
#include "SheetCSV/CSVCodec.h"

#include <cstdint>
#include <cstdlib>

using namespace razad;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    const ByteView bytes(data + 1, size - 1);
    const SpreadsheetCodec& codec = *CSVCodec::shared().implementation;
    ReadOptions options;
    options.csv.lossy = (control & 1) != 0;
    options.csv.inferTypes = (control & 2) != 0;
    if (control & 4) options.csv.dateFormats = {"dd/MM/yyyy HH:mm"};
    if (control & 8) options.cellLimit = control >> 4;
    if (control & 16) options.csv.encoding = allTextEncodings[(control >> 5) % allTextEncodings.size()];
    if (control & 32) options.filename = "x.tsv";
    try {
        const ReadResult read = codec.read(bytes, options);
        if (options.csv.inferTypes || options.csv.encoding) return 0;
        // Text cells written with the defaults read back as the same texts.
        const WriteResult written = codec.write(read.workbook, WriteOptions{});
        // A first cell that begins with U+FEFF writes bytes any reader takes
        // for a byte-order mark; the format cannot tell the two apart.
        if (written.data.size() >= 3 && written.data[0] == 0xEF && written.data[1] == 0xBB && written.data[2] == 0xBF)
            return 0;
        ReadOptions again;
        again.csv.dialect = CSVDialect::csv();
        const ReadResult back = codec.read(ByteView(written.data.data(), written.data.size()), again);
        for (const auto& [ref, cell] : read.workbook.sheets[0].primaryTable().cells())
            if (back.workbook.sheets[0].value(ref.row, ref.column) != cell.value()) std::abort();
    } catch (const SheetError&) {
    }
    return 0;
}
