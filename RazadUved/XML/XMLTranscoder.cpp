#include "RazadUved/XML/XMLTranscoder.h"

#include "RazadUved/XML/SAXDriver.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <cerrno>

#include <iconv.h>

namespace razad::XMLTranscoder {

namespace {

constexpr std::uint8_t replacement[] = {0xEF, 0xBF, 0xBD};  // U+FFFD

// Room for at least `needed` more bytes after `used`, growing by about the
// input still to convert (most legacy text grows by at most half in UTF-8).
void reserveOutput(Bytes& out, std::size_t used, std::size_t needed, std::size_t inputLeft) {
    if (out.size() - used >= needed) return;
    out.resize(used + std::max(needed, inputLeft + inputLeft / 2 + 4096));
}

// Bytes that are no character become U+FFFD; left to themselves some ICU
// converters write U+001A, which XML text may not hold.
void replaceWithReplacementCharacter(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                     UConverterCallbackReason reason, UErrorCode* error) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close or clone: nothing to write
    static const UChar replacementCharacter = 0xFFFD;
    *error = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacementCharacter, 1, 0, error);
}

class IcuStream final : public Stream {
public:
    IcuStream(UConverter* from, UConverter* to) : from_(from), to_(to) {}
    ~IcuStream() override {
        ucnv_close(from_);
        ucnv_close(to_);
    }
    IcuStream(const IcuStream&) = delete;
    IcuStream& operator=(const IcuStream&) = delete;

protected:
    bool convertPiece(ByteView input, bool final, Bytes& out) override {
        const std::size_t before = out.size();
        // ICU refuses a null source even when it is empty (the last call's).
        static const char nothing = 0;
        const char* source = input.empty() ? &nothing : reinterpret_cast<const char*>(input.data());
        const char* const sourceLimit = source + input.size();
        std::size_t used = before;
        for (;;) {
            reserveOutput(out, used, 4096, static_cast<std::size_t>(sourceLimit - source));
            char* const base = reinterpret_cast<char*>(out.data());
            char* target = base + used;
            UErrorCode status = U_ZERO_ERROR;
            // The pivot keeps what one call left in it (a character cut by the
            // end of the piece, or not yet written) for the next one.
            ucnv_convertEx(to_, from_, &target, base + out.size(), &source, sourceLimit, pivot_, &pivotSource_,
                           &pivotTarget_, pivot_ + pivotSize, false, final, &status);
            used = static_cast<std::size_t>(target - base);
            if (status == U_BUFFER_OVERFLOW_ERROR) continue;
            if (U_FAILURE(status)) {
                out.resize(before);
                return false;
            }
            out.resize(used);
            return true;
        }
    }

private:
    static constexpr std::size_t pivotSize = 4096;
    UConverter* from_;
    UConverter* to_;
    UChar pivot_[pivotSize];
    UChar* pivotSource_ = pivot_;
    UChar* pivotTarget_ = pivot_;
};

class IconvStream final : public Stream {
public:
    explicit IconvStream(iconv_t converter) : converter_(converter) {}
    ~IconvStream() override { iconv_close(converter_); }
    IconvStream(const IconvStream&) = delete;
    IconvStream& operator=(const IconvStream&) = delete;

protected:
    bool convertPiece(ByteView input, bool final, Bytes& out) override {
        Bytes joined;
        if (!held_.empty()) {
            joined = std::move(held_);
            held_.clear();
            appendBytes(joined, input);
            input = joined;
        }
        const std::size_t before = out.size();
        std::size_t used = before;
        char* in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
        std::size_t inLeft = input.size();
        const auto emit = [&](char** source, std::size_t* sourceLeft) {
            for (;;) {
                reserveOutput(out, used, 16, sourceLeft ? *sourceLeft : 0);
                char* const base = reinterpret_cast<char*>(out.data());
                char* target = base + used;
                std::size_t targetLeft = out.size() - used;
                const std::size_t result = ::iconv(converter_, source, sourceLeft, &target, &targetLeft);
                used = static_cast<std::size_t>(target - base);
                if (result != static_cast<std::size_t>(-1)) return 0;
                if (errno != E2BIG) return errno;
            }
        };
        while (inLeft > 0) {
            const int error = emit(&in, &inLeft);
            if (error == 0) break;
            if (error == EILSEQ) {  // no character here: one byte becomes U+FFFD
                reserveOutput(out, used, sizeof replacement, inLeft);
                std::copy(std::begin(replacement), std::end(replacement), out.begin() + static_cast<std::ptrdiff_t>(used));
                used += sizeof replacement;
                ++in;
                --inLeft;
            } else if (error == EINVAL) {  // a character cut by the end
                if (final) {
                    reserveOutput(out, used, sizeof replacement, 0);
                    std::copy(std::begin(replacement), std::end(replacement), out.begin() + static_cast<std::ptrdiff_t>(used));
                    used += sizeof replacement;
                } else {
                    held_.assign(reinterpret_cast<std::uint8_t*>(in), reinterpret_cast<std::uint8_t*>(in) + inLeft);
                }
                inLeft = 0;
            } else {
                out.resize(before);
                return false;
            }
        }
        // The end of the text returns a stateful encoding to its initial state.
        if (final && emit(nullptr, nullptr) != 0) {
            out.resize(before);
            return false;
        }
        out.resize(used);
        return true;
    }

private:
    iconv_t converter_;
    Bytes held_;
};

}  // namespace

std::string detectEncoding(ByteView b) {
    const std::size_t n = b.size();
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) return "UTF-32BE";
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) return "UTF-32LE";
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return "UTF-16BE";
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return "UTF-16LE";
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return "UTF-8";
    // "<?" without a mark, in a wide form.
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == '<') return "UTF-32BE";
    if (n >= 4 && b[0] == '<' && b[1] == 0 && b[2] == 0 && b[3] == 0) return "UTF-32LE";
    if (n >= 2 && b[0] == 0 && b[1] == '<') return "UTF-16BE";
    if (n >= 2 && b[0] == '<' && b[1] == 0) return "UTF-16LE";
    // An eight-bit form: the declaration names it; a wide name there is a mistake.
    const auto declared = SAXDriver::declaredEncoding(b);
    if (!declared || declared->rfind("utf-16", 0) == 0 || declared->rfind("utf-32", 0) == 0 || *declared == "ucs-2" ||
        *declared == "ucs-4" || *declared == "utf8") {
        return "UTF-8";
    }
    return *declared;
}

std::unique_ptr<Stream> Stream::open(const std::string& encoding) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* from = ucnv_open(encoding.c_str(), &status);
    if (U_SUCCESS(status)) {
        ucnv_setToUCallBack(from, replaceWithReplacementCharacter, nullptr, nullptr, nullptr, &status);
        UConverter* to = U_SUCCESS(status) ? ucnv_open("UTF-8", &status) : nullptr;
        if (U_SUCCESS(status)) return std::make_unique<IcuStream>(from, to);
        ucnv_close(from);
    }
    const iconv_t converter = iconv_open("UTF-8", encoding.c_str());
    if (converter != reinterpret_cast<iconv_t>(-1)) return std::make_unique<IconvStream>(converter);
    return nullptr;
}

bool Stream::convert(ByteView input, bool final, Bytes& out) {
    const std::size_t before = out.size();
    if (!convertPiece(input, final, out)) return false;
    // Only whole characters come out, so a mark is never split between calls.
    if (atStart_ && out.size() > before) {
        atStart_ = false;
        if (out.size() - before >= 3 && out[before] == 0xEF && out[before + 1] == 0xBB && out[before + 2] == 0xBF) {
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(before),
                      out.begin() + static_cast<std::ptrdiff_t>(before) + 3);
        }
    }
    return true;
}

}  // namespace razad::XMLTranscoder
