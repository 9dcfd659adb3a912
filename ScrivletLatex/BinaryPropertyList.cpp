/*
 * Writes a flat list of text keys and values as a binary property list, and reads such a file back
 * into a hash. Writing is one forward pass that notes where each object starts, then appends the
 * offset table and the trailer that depend on those positions. Reading goes the other way: the
 * trailer is checked first, because the widths, counts and bounds it yields are what later lookups
 * rely on. Damaged input gives nullopt, never a partial dictionary. Nested containers are not
 * entered, so reading does not recurse.
 */
#include "ScrivletLatex/BinaryPropertyList.h"


#include <bit>

namespace scrivlet {

namespace {

// "bplist00", the objects, a table of their offsets, then a 32-byte trailer: six
// unused bytes, the width of an offset, the width of an object reference, the
// number of objects, the root object and the offset of the offset table, the
// last three as 8-byte big-endian numbers. An object starts with a marker byte:
// its type in the high four bits and, for sized types, its count in the low
// four, where 15 means "an integer object follows with the count".
constexpr QByteArrayView magic = "bplist00";
constexpr qsizetype trailerSize = 32;

// Each value fills only the high four bits, leaving the low four free for a count or a size
// exponent.
enum Marker : quint8 {
    integerMarker = 0x10,
    realMarker = 0x20,
    dataMarker = 0x40,
    asciiMarker = 0x50,
    utf16Marker = 0x60,
    dictionaryMarker = 0xD0,
};

// ---- writing

void appendBigEndian(QByteArray& out, quint64 value, int width) {
    // Starts at the highest byte: 0x0102 in width 2 is shifted by 8, then 0, giving 01 02.
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// Returns only powers of two, since an integer marker stores its width as an exponent.
int widthFor(quint64 value) {
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFu)
        return 4;
    return 8;
}

// Fourteen ASCII characters give the single byte 0x5E. Three hundred give 0x5F, then the integer
// 0x11 0x01 0x2C.
void appendMarkerWithCount(QByteArray& out, quint8 marker, quint64 count) {
    if (count < 15) {
        out.append(char(marker | count));
        return;
    }
    out.append(char(marker | 0x0F));
    const int width = widthFor(count);
    // Counting trailing zeros turns the widths 1, 2, 4 and 8 into the exponents 0 to 3.
    out.append(char(integerMarker | std::countr_zero(unsigned(width))));
    appendBigEndian(out, count, width);
}

// One character outside ASCII switches the whole text to UTF-16. The count is then in 16-bit
// units, not bytes, so a surrogate pair counts as two.
void appendText(QByteArray& out, const QString& text) {
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        appendMarkerWithCount(out, asciiMarker, quint64(text.size()));
        out.append(text.toLatin1());
        return;
    }
    appendMarkerWithCount(out, utf16Marker, quint64(text.size()));
    for (const QChar c : text)
        appendBigEndian(out, c.unicode(), 2);
}

// The written kind can differ from the value's type: `other` is stored as data, and an integer as
// a real, so they read back as those types.
void appendValue(QByteArray& out, const PlistValue& value) {
    switch (value.type) {
    case PlistValue::Type::data:
    case PlistValue::Type::other:
        appendMarkerWithCount(out, dataMarker, quint64(value.data.size()));
        out.append(value.data);
        return;
    case PlistValue::Type::text:
        appendText(out, value.text);
        return;
    case PlistValue::Type::real:
    case PlistValue::Type::integer:
        // The low bits hold the size exponent: 2 to the power 3 is eight bytes.
        out.append(char(realMarker | 3));
        appendBigEndian(out, std::bit_cast<quint64>(value.number), 8);
        return;
    }
}

// ---- reading

class Reader {
public:
    // Keeps only a view, so the caller's bytes must outlive the reader.
    explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}

    bool readTrailer() {
        // The smallest accepted input is 42 bytes: magic, one object byte, one table byte and the
        // trailer. This also keeps the trailer reads below in range.
        if (bytes_.size() < magic.size() + 1 + 1 + trailerSize || !bytes_.startsWith(magic))
            return false;
        const qsizetype trailer = bytes_.size() - trailerSize;
        offsetWidth_ = quint8(bytes_[trailer + 6]);
        refWidth_ = quint8(bytes_[trailer + 7]);
        const quint64 objects = bigEndian(trailer + 8, 8);
        const quint64 root = bigEndian(trailer + 16, 8);
        const quint64 table = bigEndian(trailer + 24, 8);
        // A zero offset width would divide by zero below, and more than eight bytes would not fit
        // in a quint64.
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8)
            return false;
        // Objects lie between the magic and the offset table, the table between
        // the objects and the trailer.
        if (table <= quint64(magic.size()) || table >= quint64(trailer))
            return false;
        // Dividing the room avoids the overflow that multiplying a huge object count could cause.
        // With ten bytes of table and two-byte offsets, at most five objects pass.
        if (objects == 0 || objects > (quint64(trailer) - table) / offsetWidth_ || root >= objects)
            return false;
        objectCount_ = objects;
        root_ = root;
        tableOffset_ = qsizetype(table);
        return true;
    }

    // Needs a readTrailer() that returned true, since the lookups use the fields it sets.
    std::optional<QHash<QString, PlistValue>> readRootDictionary() {
        const std::optional<qsizetype> start = objectOffset(root_);
        if (!start || (quint8(bytes_[*start]) & 0xF0) != dictionaryMarker)
            return std::nullopt;
        qsizetype position = *start;
        const std::optional<quint64> count = readCount(position);
        // Two references a pair, within the object area.
        if (!count || *count > quint64(tableOffset_ - position) / (2 * refWidth_))
            return std::nullopt;
        QHash<QString, PlistValue> dictionary;
        // All key references come first, then all value references. With three pairs and one-byte
        // references, the values start three bytes after the keys.
        const qsizetype valuesStart = position + qsizetype(*count) * refWidth_;
        for (quint64 i = 0; i < *count; ++i) {
            const quint64 keyRef = bigEndian(position + qsizetype(i) * refWidth_, refWidth_);
            const quint64 valueRef = bigEndian(valuesStart + qsizetype(i) * refWidth_, refWidth_);
            const std::optional<PlistValue> key = readObject(keyRef);
            const std::optional<PlistValue> value = readObject(valueRef);
            if (!key || !value || key->type != PlistValue::Type::text)
                return std::nullopt;
            // A repeated key keeps its last value.
            dictionary.insert(key->text, *value);
        }
        return dictionary;
    }

private:
    // Does no bounds check of its own; callers establish that `width` bytes are there.
    quint64 bigEndian(qsizetype at, int width) const {
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | quint8(bytes_[at + i]);
        return value;
    }

    std::optional<qsizetype> objectOffset(quint64 index) const {
        if (index >= objectCount_)
            return std::nullopt;
        const quint64 offset = bigEndian(tableOffset_ + qsizetype(index) * offsetWidth_, offsetWidth_);
        // An offset inside the object area guarantees that the marker byte can be read.
        if (offset < quint64(magic.size()) || offset >= quint64(tableOffset_))
            return std::nullopt;
        return qsizetype(offset);
    }

    // Bytes left between `position` and the offset table.
    qsizetype left(qsizetype position) const { return tableOffset_ - position; }

    // The count of the object whose marker is at `position`; moves `position`
    // past the marker and any integer that holds the count.
    std::optional<quint64> readCount(qsizetype& position) const {
        const quint8 info = quint8(bytes_[position]) & 0x0F;
        ++position;
        if (info != 0x0F)
            return info;
        if (left(position) < 1)
            return std::nullopt;
        const quint8 marker = quint8(bytes_[position]);
        if ((marker & 0xF0) != integerMarker || (marker & 0x0F) > 3)
            return std::nullopt;
        const int width = 1 << (marker & 0x0F);
        ++position;
        if (left(position) < width)
            return std::nullopt;
        // For 0x5F 0x10 0x14 this gives 20 and leaves `position` three bytes on, at the first
        // character.
        const quint64 count = bigEndian(position, width);
        position += width;
        return count;
    }

    // A value that is not a container; containers (and types the cache files never
    // hold) read as `other`, without being entered.
    std::optional<PlistValue> readObject(quint64 index) const {
        const std::optional<qsizetype> start = objectOffset(index);
        if (!start)
            return std::nullopt;
        qsizetype position = *start;
        const quint8 marker = quint8(bytes_[position]);
        const quint8 info = marker & 0x0F;
        switch (marker & 0xF0) {
        case integerMarker: {
            if (info > 4)
                return std::nullopt;
            const int width = 1 << info;
            if (left(position + 1) < width)
                return std::nullopt;
            // Sixteen-byte integers keep their low eight bytes.
            const quint64 raw = bigEndian(position + 1 + qMax(0, width - 8), qMin(width, 8));
            // Eight-byte and wider integers are signed, shorter ones unsigned: one 0xFF byte reads
            // as 255, eight of them as -1.
            const double number = width >= 8 ? double(qint64(raw)) : double(raw);
            return PlistValue{PlistValue::Type::integer, {}, number, {}};
        }
        case realMarker: {
            if (info == 2 && left(position + 1) >= 4)
                return PlistValue::fromReal(std::bit_cast<float>(quint32(bigEndian(position + 1, 4))));
            if (info == 3 && left(position + 1) >= 8)
                return PlistValue::fromReal(std::bit_cast<double>(bigEndian(position + 1, 8)));
            return std::nullopt;
        }
        case dataMarker:
        case asciiMarker:
        case utf16Marker: {
            const std::optional<quint64> count = readCount(position);
            if (!count)
                return std::nullopt;
            const quint64 unit = (marker & 0xF0) == utf16Marker ? 2 : 1;
            // Comparing in units, not bytes, keeps a huge count from overflowing the product used
            // below.
            if (*count > quint64(left(position)) / unit)
                return std::nullopt;
            const QByteArrayView body = bytes_.sliced(position, qsizetype(*count * unit));
            if ((marker & 0xF0) == dataMarker)
                return PlistValue::fromData(body.toByteArray());
            if ((marker & 0xF0) == asciiMarker)
                return PlistValue::fromText(QString::fromLatin1(body));
            QString text(qsizetype(*count), Qt::Uninitialized);
            for (qsizetype i = 0; i < text.size(); ++i)
                text[i] = QChar(char16_t(bigEndian(position + 2 * i, 2)));
            return PlistValue::fromText(text);
        }
        default:
            // Returning a value instead of nullopt lets a dictionary with an unsupported value
            // still be read.
            return PlistValue{};
        }
    }

    QByteArrayView bytes_;
    int offsetWidth_ = 0;
    int refWidth_ = 0;
    quint64 objectCount_ = 0;
    quint64 root_ = 0;
    // Also the end of the object area, which left() measures against.
    qsizetype tableOffset_ = 0;
};

}  // namespace

QByteArray writeBinaryPlistDictionary(const QList<std::pair<QString, PlistValue>>& entries) {
    // Objects: the dictionary, then its keys, then its values.
    const quint64 objectCount = 1 + 2 * quint64(entries.size());
    // 127 entries make 255 objects and one-byte references; 128 make 257 and need two.
    const int refWidth = widthFor(objectCount);
    QByteArray out(magic.data(), magic.size());
    QList<quint64> offsets;
    offsets.reserve(qsizetype(objectCount));

    offsets.append(quint64(out.size()));
    appendMarkerWithCount(out, dictionaryMarker, quint64(entries.size()));
    // With two entries, the keys are objects 1 and 2 and the values 3 and 4. The loops below must
    // append in that same order.
    for (qsizetype i = 0; i < entries.size(); ++i)
        appendBigEndian(out, quint64(1 + i), refWidth);
    for (qsizetype i = 0; i < entries.size(); ++i)
        appendBigEndian(out, quint64(1 + entries.size() + i), refWidth);
    for (const auto& [key, value] : entries) {
        offsets.append(quint64(out.size()));
        appendText(out, key);
    }
    for (const auto& [key, value] : entries) {
        offsets.append(quint64(out.size()));
        appendValue(out, value);
    }

    const quint64 tableOffset = quint64(out.size());
    // Every object starts before the table, so a width that holds the table's offset holds theirs
    // too.
    const int offsetWidth = widthFor(tableOffset);
    for (const quint64 offset : offsets)
        appendBigEndian(out, offset, offsetWidth);
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetWidth));
    out.append(char(refWidth));
    appendBigEndian(out, objectCount, 8);
    // The root is object 0, the dictionary written first.
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

// The result owns copies of its texts and data, so `bytes` may go away afterwards.
std::optional<QHash<QString, PlistValue>> readBinaryPlistDictionary(QByteArrayView bytes) {
    Reader reader(bytes);
    if (!reader.readTrailer())
        return std::nullopt;
    return reader.readRootDictionary();
}

}  // namespace scrivlet
