/*
 * Hands out the shared codec and opens the streaming ends of delimited text: each factory drops
 * the arguments that text has no use for and wraps a new reader or writer in a shared pointer, so
 * parsing and output happen in those classes.
 */
#include "SheetCSV/CSVCodec.h"

#include "SheetCSV/CSVStreamingReader.h"
#include "SheetCSV/CSVStreamingWriter.h"

namespace razad {

Codec CSVCodec::shared() {
    // Initialised once, even when threads make the first call together, and it lives until program
    // exit, so the address given to Codec below outlasts the call.
    static const CSVCodec codec;
    return Codec{&codec};
}

StreamingReader CSVCodec::streamingReaderFile(const std::filesystem::path& location, const ZipLimits&,
                                              const CSVReadOptions& csv) const {
    return StreamingReader{std::make_shared<const CSVStreamingReader>(location, csv), SheetFormat::csv};
}

StreamingReader CSVCodec::streamingReader(Bytes bytes, const ZipLimits&, const CSVReadOptions& csv,
                                          const std::optional<std::string>& filename) const {
    // The bytes are moved into a source held by shared pointer, so the caller's buffer need not
    // outlive this call. Memory has no path, hence the separate optional filename.
    return StreamingReader{
        std::make_shared<const CSVStreamingReader>(std::make_shared<const DataByteSource>(std::move(bytes)), csv,
                                                   filename),
        SheetFormat::csv};
}

std::shared_ptr<StreamingRowSink> CSVCodec::streamingWriter(const std::filesystem::path& location, const std::string&,
                                                            DateEpoch, const CSVWriteOptions& csv) const {
    return std::make_shared<CSVStreamingWriter>(location, csv);
}

std::shared_ptr<StreamingRowSink> CSVCodec::streamingWriterInto(int descriptor, const std::string& name,
                                                                const std::string&, DateEpoch,
                                                                const CSVWriteOptions& csv) const {
    // A descriptor carries no path, so the name travels beside it.
    return std::make_shared<CSVStreamingWriter>(descriptor, name, csv);
}

}  // namespace razad
