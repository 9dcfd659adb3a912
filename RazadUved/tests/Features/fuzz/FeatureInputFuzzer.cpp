// Feeds untrusted bytes to every reader of outside input among the feature
// records: image sniffing (media parts), strict Base64 and password checks
// (protection attributes), text-body insets and anchors (drawing attributes)
// and the sqref forms of conditional formats and protected ranges.
#include "RazadUved/Features/Base64.h"
#include "RazadUved/Features/ConditionalFormatting.h"
#include "RazadUved/Features/DrawingModel.h"
#include "RazadUved/Features/Protection.h"
#include "RazadUved/Features/SheetImage.h"
#include "RazadUved/IO/SheetError.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const razad::SheetImage image(razad::Bytes(data, data + size));
        if (image.pixelWidth() < 1 || image.pixelHeight() < 1) __builtin_trap();
    } catch (const razad::SheetError&) {
    }
    if (auto bytes = razad::Base64::decode(text))
        if (razad::Base64::encode(*bytes) != text) __builtin_trap();  // one accepted text per byte string
    (void)razad::LegacyPasswordHash::matches(text, "password");
    (void)razad::LegacyPasswordHash::hash(text);

    // Stored protection values from a file: never more than a bounded check.
    razad::SheetProtection protection;
    protection.algorithmName = "SHA-512";
    protection.saltValue = std::string(text.substr(0, size / 2));
    protection.saltedHash = std::string(text.substr(size / 2));
    protection.spinCount = size > 0 ? data[0] : 1;
    (void)protection.verifyModernPassword("password");

    razad::DrawingTextBody body;
    body.attributes = {{"lIns", std::string(text)}, {"anchor", std::string(text)}};
    (void)body.insets();
    (void)body.verticalAnchor();
    (void)razad::ConditionalFormatting::fromSqref(text, {});
    (void)razad::ProtectedRange::fromSqref("r", text);
    razad::ConditionalFormattingRule rule(razad::ConditionalFormattingRule::Kind::endsWith, 1);
    rule.text = std::string(text);
    rule.textFormula("A1");
    return 0;
}
