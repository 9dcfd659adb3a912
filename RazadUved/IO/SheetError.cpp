/*
 * Builds errors through one factory per kind, each with a finished English message. A factory
 * creates the error with its kind, fills the fields that kind uses and calls compose last, which
 * turns them into message_. The fields are shared between kinds, so what detail_ or number_ means
 * depends on kind_.
 */
#include "RazadUved/IO/SheetError.h"

namespace razad {

namespace {

// Gives the reason and the way out for inputs recognised but not opened. The switch has no
// default, so a compiler can warn when an enumerator is added without a sentence; the empty text
// after it serves only values outside the listed cases.
const char* unopenableSentence(UnopenableInput input) {
    switch (input) {
    case UnopenableInput::encryptedOOXML:
        return "the OOXML package is encrypted (ECMA-376 Part 2 / MS-OFFCRYPTO); the plain products carry no cipher "
               "\u2014 decrypt it with the SheetDecrypt product first (SheetDecrypt.decrypt, or "
               "Workbook(contentsOf:password:))";
    case UnopenableInput::legacyCompoundFile:
        return "an OLE compound file: the legacy .xls (BIFF) generation is out of scope \u2014 save it as .xlsx first";
    case UnopenableInput::encryptedODF:
        return "the ODF package is encrypted (ODF 1.3 \u00a74.3); the plain products carry no cipher \u2014 decrypt it "
               "with the SheetDecrypt product first (SheetDecrypt.decrypt, or Workbook(contentsOf:password:))";
    case UnopenableInput::encryptedNumbers:
        return "the Numbers document is password-protected (an .iwph package); Gridwell does not decrypt Numbers "
               "documents \u2014 remove the password in Numbers first";
    case UnopenableInput::binaryWorkbook:
        return "an Excel binary workbook (.xlsb): the binary generation is out of scope \u2014 save it as .xlsx first";
    }
    return "";
}

}  // namespace

// Reads the fields as they are at the call, so it must run after they are set; a field changed
// later would not reach the message. A new kind needs a case here, or its message_ is left as it
// was.
void SheetError::compose() {
    switch (kind_) {
    case Kind::corruptedContainer: message_ = "corrupted container: " + detail_; break;
    case Kind::malformedPart: message_ = "malformed part " + path_ + ": " + detail_; break;
    case Kind::unopenable: message_ = unopenableSentence(input_); break;
    // The braces give raw a scope of its own; without them the later case labels would jump past
    // its initialisation, which C++ forbids.
    case Kind::noCodec: {
        const std::string raw(rawValue(format_));
        message_ = "no codec for ." + raw + " is in this CodecSet \u2014 link the " + std::string(codecProduct(format_)) +
                   " product and name ." + raw +
                   " in the set, or use the Gridwell product's CodecSet.all, which has every codec";
        break;
    }
    case Kind::unsupportedEncryption: message_ = "unsupported protection: " + detail_; break;
    case Kind::unsupportedFeature: message_ = "unsupported: " + detail_; break;
    // number_ is the lowest supported version and upper_ the highest: found "9" with 1 and 3 reads
    // "unsupported version 9 (supported: 1…3)".
    case Kind::unsupportedVersion:
        message_ = "unsupported version " + detail_ + " (supported: " + std::to_string(number_) + "\u2026" +
                   std::to_string(upper_) + ")";
        break;
    // Here number_ is the offset of the error, not a version.
    case Kind::formulaSyntax: message_ = "formula syntax error at " + std::to_string(number_) + ": " + detail_; break;
    case Kind::invalidWorkbook: message_ = "invalid workbook: " + detail_; break;
    case Kind::sheetNotFound: message_ = "no sheet named " + detail_; break;
    case Kind::ioFailure: message_ = "input/output failure: " + detail_; break;
    case Kind::unrecognizedFormat: message_ = "unrecognized format"; break;
    case Kind::wrongPassword: message_ = "the password does not open this file"; break;
    }
}

// Defines a factory for a kind whose only data is one text. The name serves as both the factory
// and the Kind enumerator, so the two must be spelled alike.
#define OB_TEXT_CASE(name)                       \
    SheetError SheetError::name(std::string text) { \
        SheetError e(Kind::name);                \
        e.detail_ = std::move(text);             \
        e.compose();                             \
        return e;                                \
    }
OB_TEXT_CASE(corruptedContainer)
OB_TEXT_CASE(unsupportedEncryption)
OB_TEXT_CASE(unsupportedFeature)
OB_TEXT_CASE(invalidWorkbook)
OB_TEXT_CASE(sheetNotFound)
OB_TEXT_CASE(ioFailure)
#undef OB_TEXT_CASE

SheetError SheetError::malformedPart(std::string path, std::string detail) {
    // Needs both texts: the path names the part and the detail says what is wrong in it, and
    // compose puts them in that order.
    SheetError e(Kind::malformedPart);
    e.path_ = std::move(path);
    e.detail_ = std::move(detail);
    e.compose();
    return e;
}

SheetError SheetError::unopenable(UnopenableInput input) {
    SheetError e(Kind::unopenable);
    e.input_ = input;
    e.compose();
    return e;
}

SheetError SheetError::noCodec(SheetFormat format) {
    // The format gives the message both its extension and, through codecProduct, the product to
    // link.
    SheetError e(Kind::noCodec);
    e.format_ = format;
    e.compose();
    return e;
}

SheetError SheetError::unsupportedVersion(std::string found, std::int64_t lower, std::int64_t upper) {
    SheetError e(Kind::unsupportedVersion);
    e.detail_ = std::move(found);
    // The lower bound goes into number_, the field formulaSyntax uses for its offset; kind_ tells
    // them apart.
    e.number_ = lower;
    e.upper_ = upper;
    e.compose();
    return e;
}

SheetError SheetError::formulaSyntax(std::int64_t offset, std::string detail) {
    SheetError e(Kind::formulaSyntax);
    e.number_ = offset;
    e.detail_ = std::move(detail);
    e.compose();
    return e;
}

SheetError SheetError::unrecognizedFormat() {
    // No field to fill, but compose must still run, since the fixed sentence is set there.
    SheetError e(Kind::unrecognizedFormat);
    e.compose();
    return e;
}

SheetError SheetError::wrongPassword() {
    SheetError e(Kind::wrongPassword);
    e.compose();
    return e;
}

// Leaves out message_, which compose derives from the fields compared here. Two errors of one kind
// still differ when their details do.
bool SheetError::operator==(const SheetError& o) const noexcept {
    return kind_ == o.kind_ && detail_ == o.detail_ && path_ == o.path_ && number_ == o.number_ &&
           upper_ == o.upper_ && input_ == o.input_ && format_ == o.format_;
}

}  // namespace razad
