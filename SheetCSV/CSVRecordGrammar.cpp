#include "SheetCSV/CSVCodec.h"

#include "SheetCSV/CSVRecordGrammar.h"

namespace razad {

bool CSVCodec::parseRecords(std::string_view text, char32_t delimiter, char32_t quote, RecordVisitor& visitor) {
    return csvread::parseWith(text, delimiter, quote, visitor).betweenRecords;
}

std::vector<std::vector<std::string>> CSVCodec::parseRecords(std::string_view text, char32_t delimiter,
                                                             char32_t quote) {
    struct Collector final : RecordVisitor {
        std::vector<std::vector<std::string>> records;
        std::vector<std::string> record;
        void field(std::string_view value, std::int64_t) override { record.emplace_back(value); }
        bool endRecord() override {
            records.push_back(std::move(record));
            record.clear();
            return true;
        }
    } collector;
    parseRecords(text, delimiter, quote, collector);
    return std::move(collector.records);
}

}  // namespace razad
