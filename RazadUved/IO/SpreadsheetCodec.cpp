/*
 * Supplies the default behaviour a codec inherits. Reading or inspecting a file loads it whole and
 * hands a view of the bytes to the codec's own read or inspect, while the row-by-row entry points
 * refuse with an error naming the format. A codec that streams overrides those entry points.
 */
#include "RazadUved/IO/SpreadsheetCodec.h"

#include "RazadUved/Container/ByteSource.h"

#include <unistd.h>

namespace razad {

Bytes readWholeFile(const std::filesystem::path& location) {
    // Read, not mapped: a file cut short by another program under a mapping
    // would end the process with SIGBUS.
    const FileByteSource source(location);
    return source.data(0, source.count());
}

namespace {

// Being noreturn lets the callers below end without a return value, though each is declared to
// return one.
[[noreturn]] void refuseStreaming(SheetFormat format) {
    throw SheetError::unsupportedFeature("this library cannot read or write " + std::string(rawValue(format)) +
                                         " files row by row");
}

}  // namespace

StreamingReader SpreadsheetCodec::streamingReaderFile(const std::filesystem::path&, const ZipLimits&,
                                                      const CSVReadOptions&) const {
    refuseStreaming(format());
}

StreamingReader SpreadsheetCodec::streamingReader(Bytes, const ZipLimits&, const CSVReadOptions&,
                                                  const std::optional<std::string>&) const {
    refuseStreaming(format());
}

std::shared_ptr<StreamingRowSink> SpreadsheetCodec::streamingWriter(const std::filesystem::path&, const std::string&,
                                                                    DateEpoch, const CSVWriteOptions&) const {
    refuseStreaming(format());
}

// The descriptor belongs to this call from the start, so it is closed before the refusal is
// thrown; the other order would leak it.
std::shared_ptr<StreamingRowSink> SpreadsheetCodec::streamingWriterInto(int descriptor, const std::string&,
                                                                        const std::string&, DateEpoch,
                                                                        const CSVWriteOptions&) const {
    ::close(descriptor);
    refuseStreaming(format());
}

ReadResult SpreadsheetCodec::readContents(const std::filesystem::path& location, const ReadOptions& options) const {
    // The view passed on only borrows this buffer, so the buffer stays a named local until read
    // has returned.
    const Bytes bytes = readWholeFile(location);
    return read(ByteView(bytes.data(), bytes.size()), options);
}

WorkbookSummary SpreadsheetCodec::inspectContents(const std::filesystem::path& location,
                                                  const InspectOptions& options) const {
    const Bytes bytes = readWholeFile(location);
    return inspect(ByteView(bytes.data(), bytes.size()), options);
}

}  // namespace razad
