// Hostile bytes through format detection and the inspection scanner. The
// probes must never fail on bytes and must agree with themselves over a byte
// source; the tag scanner must report the same tags however the input is cut.
// The first byte picks the file name and the chunk length.
#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/FormatDetection.h"
#include "RazadUved/IO/TagScanner.h"
#include "RazadUved/IO/TextEncodingSniffer.h"
#include "RazadUved/IO/UnopenableInput.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using namespace razad;

// Traps instead of using assert, so a broken rule stops the fuzzer even in builds where assertions
// are compiled out.
void require(bool condition) {
    if (!condition) __builtin_trap();
}

// Collects the raw bytes of each reported tag so that two scans can be compared. The attribute
// lookups have their results thrown away; they run only to meet hostile tags.
std::vector<std::string> tags(const std::function<void(const TagScanner::Visitor&)>& scan) {
    std::vector<std::string> out;
    scan([&](const ScannedTag& tag) {
        out.push_back(tag.bytes);
        (void)TagScanner::attribute("ref", tag);
        (void)TagScanner::attribute("r", tag);
        (void)TagScanner::hasAttribute("t", tag);
        return true;
    });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The control byte must exist before it is read and before the size is reduced by one.
    if (size == 0) return 0;
    static const char* const names[] = {nullptr, "data.xlsx", "t.tsv", "x.ods", "book.Numbers", "report"};
    const std::uint8_t control = data[0];
    const ByteView bytes(data + 1, size - 1);
    const char* name = names[control % 6];
    // The null entry stands for input without a name; it must not reach the string constructor,
    // which requires a real pointer.
    const std::optional<std::string> fileName = name ? std::optional<std::string>(name) : std::nullopt;

    const FormatProbe verdict = FormatProbe::probe(bytes, fileName);
    const auto source = std::make_shared<const DataByteSource>(copyBytes(bytes));
    require(FormatProbe::probe(source, fileName, ZipLimits{}) == verdict);
    const auto detected = detectFormat(bytes, fileName);
    require(detectFormat(source, fileName) == detected);
    // Detection runs after the compound-file probe; what both name agrees.
    const auto compound = UnopenableProbe::probe(bytes);
    // Checked in both directions: the compound probe answers exactly when the full verdict is one
    // of the two compound-file kinds.
    require(compound.has_value() == (verdict.kind() == FormatProbe::Kind::unopenable &&
                                     (*verdict.unopenableInput() == UnopenableInput::encryptedOOXML ||
                                      *verdict.unopenableInput() == UnopenableInput::legacyCompoundFile)));
    // Compound files are left out because detection may still name a format from the file name
    // where the probe calls the input unopenable.
    if (!compound && verdict.format()) require(detected == verdict.format());
    (void)TextEncodingSniffer::isPlainText(bytes.data(), bytes.size(), control & 1);

    ZipLimits limits;
    // These limits keep a small input from costing much time or memory: at most 1,000 entries and
    // 64 MiB once expanded.
    limits.maxEntries = 1'000;
    limits.maxExpandedBytes = 64 << 20;
    // Refusing a broken archive is a normal outcome, so standard exceptions are swallowed; crashes
    // and sanitizer reports still end the run.
    try {
        const ZipArchive archive = ZipArchive::open(copyBytes(bytes), limits);
        (void)FormatProbe::packageFormat(archive);
        (void)UnopenableProbe::probeArchive(archive);
    } catch (const std::exception&) {
    }

    const TagScanner::Names wanted{"dimension", "sheetData", "row", "c", "v"};
    const auto whole = tags([&](const TagScanner::Visitor& visit) { TagScanner::scanBytes(bytes, wanted, visit); });
    // Gives chunks of 1 to 61 bytes, so tags, names and quoted values are split at many places. A
    // control byte of 61 gives single-byte chunks.
    const std::size_t chunk = 1 + control % 61;
    std::size_t at = 0;
    const auto chunked = tags([&](const TagScanner::Visitor& visit) {
        TagScanner::scan(
            [&]() -> std::optional<Bytes> {
                if (at >= bytes.size()) return std::nullopt;
                // The last chunk may be shorter. The position moves on first, which is why the
                // view below starts at the position minus the length.
                const std::size_t length = std::min(chunk, bytes.size() - at);
                at += length;
                return copyBytes(bytes.subspan(at - length, length));
            },
            wanted, visit);
    });
    require(whole == chunked);
    (void)TagScanner::decodeEntities(asText(bytes));
    return 0;
}
