#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/IO/SheetFormat.h"
#include "RazadUved/IO/UnopenableInput.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace razad {

class ByteSource;

// The verdict on an input: a spreadsheet of a format, an input no codec
// opens, or nothing recognised. Plain value.
class FormatProbe {
public:
    enum class Kind { spreadsheet, unopenable, unrecognized };

    static FormatProbe spreadsheet(SheetFormat format) noexcept { return FormatProbe(Kind::spreadsheet, format, {}); }
    static FormatProbe unopenable(UnopenableInput input) noexcept { return FormatProbe(Kind::unopenable, {}, input); }
    static FormatProbe unrecognized() noexcept { return FormatProbe(Kind::unrecognized, {}, {}); }
    // A ZIP input whose archive the reader refused to open, with its refusal
    // (a limit's sentence, a damaged directory).
    static FormatProbe unrecognized(SheetError refusal);

    Kind kind() const noexcept { return kind_; }
    // The format of a spreadsheet verdict; none for the other two.
    std::optional<SheetFormat> format() const noexcept { return format_; }
    std::optional<UnopenableInput> unopenableInput() const noexcept { return input_; }
    // The error that refuses an input of this verdict: the sentence of an
    // unopenable input, the ZIP reader's own refusal of a package that would
    // not open, else "unrecognized format" (for a spreadsheet verdict too).
    SheetError refusal() const;
    // "xlsx", "unopenable(legacyCompoundFile)", "unrecognized".
    std::string description() const;
    bool operator==(const FormatProbe&) const = default;

    // What an opened ZIP package holds, asked in this order: a "mimetype" of
    // an OpenDocument spreadsheet (ods); "[Content_Types].xml" (xlsm when it
    // names the macro-enabled main part, else xlsx, whatever else it says);
    // an "Index/Document.iwa" or "Index.zip" entry (numbers). Never fails: an
    // entry that cannot be read moves the probe on.
    static std::optional<SheetFormat> packageFormat(const ZipArchive& archive) noexcept;

    // The whole order: compound file (read through in 1 MiB windows), ZIP
    // package with its encryption probe, the text test on the first 64 KiB,
    // then the file name's extension. Read failures of the source are thrown.
    static FormatProbe probe(std::shared_ptr<const ByteSource> source, const std::optional<std::string>& fileName,
                             const ZipLimits& limits);
    // A folder is numbers when it is a Numbers document, else unrecognized; a
    // file is probed with its name and the default limits. Failures to open
    // or read the file are thrown (SheetError::ioFailure).
    static FormatProbe probe(const std::filesystem::path& location);
    // Bytes with the default limits; never fails: any failure is unrecognized.
    static FormatProbe probe(ByteView bytes, const std::optional<std::string>& fileName) noexcept;

private:
    FormatProbe(Kind kind, std::optional<SheetFormat> format, std::optional<UnopenableInput> input) noexcept
        : kind_(kind), format_(format), input_(input) {}
    Kind kind_;
    std::optional<SheetFormat> format_;
    std::optional<UnopenableInput> input_;
    std::optional<SheetError> zipRefusal_;
};

// Format detection when the caller names no format and the compound-file
// probe has already run: a ZIP input by its package (under the default limits,
// without the encryption probe, the name playing no part), else csv when the
// first 64 KiB pass the text test, else the file name's extension.
// Bytes never fail; a source throws its read failures; a location throws
// failures to open the file, and a folder is numbers only as a Numbers document.
std::optional<SheetFormat> detectFormat(ByteView bytes, const std::optional<std::string>& fileName) noexcept;
std::optional<SheetFormat> detectFormat(std::shared_ptr<const ByteSource> source,
                                        const std::optional<std::string>& fileName);
std::optional<SheetFormat> detectFormat(const std::filesystem::path& location);

namespace NumbersBundle {
// A folder holding "Index.zip", or "Index/Document.iwa" below it.
bool isBundle(const std::filesystem::path& folder);
}  // namespace NumbersBundle

// Whether the location names an existing folder (following links).
bool isDirectory(const std::filesystem::path& location);

}  // namespace razad

template <>
struct std::hash<razad::FormatProbe> {
    std::size_t operator()(const razad::FormatProbe& probe) const noexcept;
};
