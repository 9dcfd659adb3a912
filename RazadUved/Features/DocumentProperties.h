#pragma once

#include "RazadUved/Model/TimeZone.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The descriptive metadata of a workbook: the fixed core properties and an
// ordered list of named, typed custom properties. Timestamps are instants
// (UTC, nanoseconds). Plain values; nothing here fails.
namespace razad {

struct DocumentProperties {
    std::string creator = "Gridwell";
    std::optional<std::string> lastModifiedBy;
    std::optional<std::string> title;
    std::optional<std::string> subject;
    std::optional<std::string> description;
    std::optional<std::string> keywords;  // one text, not a list
    std::optional<std::string> category;
    std::optional<std::string> contentStatus;
    std::optional<std::string> identifier;
    std::optional<std::string> language;
    std::optional<std::string> version;
    std::optional<std::string> revision;
    std::optional<Instant> created;
    std::optional<Instant> modified;
    std::optional<Instant> lastPrinted;

    bool operator==(const DocumentProperties&) const = default;
};

struct CustomDocumentProperty {
    // Different cases never compare equal: a text and a link of the same
    // text differ. Numbers compare as doubles (a NaN equals nothing, 0 == -0).
    class Value {
    public:
        enum class Kind { text, integer, number, boolean, date, link };

        static Value text(std::string value) { return Value(Payload(std::in_place_index<0>, std::move(value))); }
        static Value integer(std::int64_t value) { return Value(Payload(std::in_place_index<1>, value)); }
        static Value number(double value) { return Value(Payload(std::in_place_index<2>, value)); }
        static Value boolean(bool value) { return Value(Payload(std::in_place_index<3>, value)); }
        static Value date(Instant value) { return Value(Payload(std::in_place_index<4>, value)); }
        static Value link(std::string target) { return Value(Payload(std::in_place_index<5>, std::move(target))); }

        Kind kind() const { return Kind(payload_.index()); }
        template <std::size_t I>
        const auto* get() const {
            return std::get_if<I>(&payload_);
        }

        bool operator==(const Value&) const = default;
        std::size_t hash() const noexcept;

    private:
        using Payload = std::variant<std::string, std::int64_t, double, bool, Instant, std::string>;
        explicit Value(Payload payload) : payload_(std::move(payload)) {}
        Payload payload_;
    };

    std::string name;
    Value value;

    CustomDocumentProperty(std::string name, Value value) : name(std::move(name)), value(std::move(value)) {}

    // The payload when the value has that case, else nullopt (textValue never answers for a link).
    std::optional<std::string> textValue() const;
    std::optional<std::int64_t> integerValue() const;
    std::optional<double> numberValue() const;
    std::optional<bool> boolValue() const;
    std::optional<Instant> dateValue() const;
    std::optional<std::string> linkValue() const;

    bool operator==(const CustomDocumentProperty&) const = default;
};

// Custom properties in order of first insertion, no two with the same name
// (names compare exactly). Keyed operations scan from the front; lists are small.
class CustomDocumentProperties {
public:
    CustomDocumentProperties() = default;
    // Each element written by name in turn: a repeated name keeps its first
    // position and its last value.
    explicit CustomDocumentProperties(const std::vector<CustomDocumentProperty>& properties);
    CustomDocumentProperties(std::initializer_list<CustomDocumentProperty> properties)
        : CustomDocumentProperties(std::vector<CustomDocumentProperty>(properties)) {}

    // The value under the name, or nullopt.
    std::optional<CustomDocumentProperty::Value> operator[](std::string_view name) const;
    // A value replaces the one under the name in place, or is appended under a
    // new name; nullopt removes the name, closing the gap.
    void set(std::string_view name, std::optional<CustomDocumentProperty::Value> value);
    // Reads the value, lets `change` edit it, writes the result back as set() does.
    template <typename Change>
    void modify(std::string_view name, Change&& change) {
        std::optional<CustomDocumentProperty::Value> value = (*this)[name];
        change(value);
        set(name, std::move(value));
    }

    std::vector<std::string> names() const;
    bool contains(std::string_view name) const;
    // Whether one was removed.
    bool removeProperty(std::string_view name);

    std::size_t size() const { return storage_.size(); }
    bool empty() const { return storage_.empty(); }
    // A position outside 0 ... size - 1 is a caller error.
    const CustomDocumentProperty& at(std::size_t position) const { return storage_[position]; }
    auto begin() const { return storage_.begin(); }
    auto end() const { return storage_.end(); }

    bool operator==(const CustomDocumentProperties&) const = default;

private:
    std::vector<CustomDocumentProperty>::iterator find(std::string_view name);
    std::vector<CustomDocumentProperty> storage_;
};

}  // namespace razad

template <>
struct std::hash<razad::DocumentProperties> {
    std::size_t operator()(const razad::DocumentProperties& p) const noexcept;
};
template <>
struct std::hash<razad::CustomDocumentProperty::Value> {
    std::size_t operator()(const razad::CustomDocumentProperty::Value& v) const noexcept { return v.hash(); }
};
template <>
struct std::hash<razad::CustomDocumentProperty> {
    std::size_t operator()(const razad::CustomDocumentProperty& p) const noexcept;
};
