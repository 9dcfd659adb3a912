#pragma once

#include "RazadUved/IO/SheetFormat.h"
#include "RazadUved/IO/UnopenableInput.h"

#include <cstdint>
#include <exception>
#include <string>

namespace razad {

// The library's one error type. Every failure the library detects is one of
// these cases; each carries a fixed English sentence (message()/what(), UTF-8)
// that callers show to the person unchanged. Thrown by value; copyable.
class SheetError : public std::exception {
public:
    enum class Kind {
        corruptedContainer,
        malformedPart,
        unopenable,
        noCodec,
        unsupportedEncryption,
        unsupportedFeature,
        unsupportedVersion,
        formulaSyntax,
        invalidWorkbook,
        sheetNotFound,
        ioFailure,
        unrecognizedFormat,
        wrongPassword,
    };

    static SheetError corruptedContainer(std::string detail);
    static SheetError malformedPart(std::string path, std::string detail);
    static SheetError unopenable(UnopenableInput input);
    static SheetError noCodec(SheetFormat format);
    static SheetError unsupportedEncryption(std::string detail);
    static SheetError unsupportedFeature(std::string text);
    static SheetError unsupportedVersion(std::string found, std::int64_t supportedLower, std::int64_t supportedUpper);
    static SheetError formulaSyntax(std::int64_t offset, std::string detail);
    static SheetError invalidWorkbook(std::string text);
    static SheetError sheetNotFound(std::string name);
    static SheetError ioFailure(std::string detail);
    static SheetError unrecognizedFormat();
    static SheetError wrongPassword();

    Kind kind() const noexcept { return kind_; }
    // The case's text payload: detail, text, sheet name or found version ("" when none).
    const std::string& detail() const noexcept { return detail_; }
    const std::string& path() const noexcept { return path_; }             // malformedPart
    std::int64_t offset() const noexcept { return number_; }                // formulaSyntax
    std::int64_t supportedLower() const noexcept { return number_; }        // unsupportedVersion
    std::int64_t supportedUpper() const noexcept { return upper_; }         // unsupportedVersion
    UnopenableInput unopenableInput() const noexcept { return input_; }     // unopenable
    SheetFormat format() const noexcept { return format_; }                 // noCodec

    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // Same case and equal payloads.
    bool operator==(const SheetError& other) const noexcept;

private:
    explicit SheetError(Kind kind) : kind_(kind) {}
    void compose();

    Kind kind_;
    std::string detail_;
    std::string path_;
    std::int64_t number_ = 0;
    std::int64_t upper_ = 0;
    UnopenableInput input_ = UnopenableInput::encryptedOOXML;
    SheetFormat format_ = SheetFormat::xlsx;
    std::string message_;
};

}  // namespace razad
