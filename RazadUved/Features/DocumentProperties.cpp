/*
 * Stores and looks up a workbook's named custom properties, and hashes them and the fixed core
 * properties. A value is a variant read by case index: the typed accessors go through payload,
 * which copies the alternative out or answers nullopt. Additions go through set(), which the list
 * constructor also uses, so names stay unique and keep their insertion order. A value's hash
 * starts from the case it holds and then mixes in the content, with instants taken apart by the
 * ofPayload overloads.
 */
#include "RazadUved/Features/DocumentProperties.h"

#include "RazadUved/Model/Hashing.h"

#include <algorithm>

namespace razad {

namespace {

template <typename T>
std::size_t ofPayload(const T& value) {
    return hashing::of(value);
}
// Being a non-template, this is preferred over the generic ofPayload when std::visit hands over an
// Instant.
std::size_t ofPayload(const Instant& instant) { return hashing::all(instant.secondsSince1970, instant.nanosecond); }
std::size_t ofPayload(const std::optional<Instant>& instant) {
    std::size_t seed = instant ? 1 : 0;
    if (instant) hashing::combine(seed, ofPayload(*instant));
    return seed;
}

template <std::size_t I, typename T>
std::optional<T> payload(const CustomDocumentProperty::Value& value) {
    // Access goes by index because std::string stands twice in the variant, 0 for text and 5 for
    // link; a lookup by type would not compile.
    if (const auto* p = value.get<I>()) return *p;
    return std::nullopt;
}

}  // namespace

std::size_t CustomDocumentProperty::Value::hash() const noexcept {
    // The case index comes first, so the text "a" starts from 0 and the link "a" from 5.
    std::size_t seed = payload_.index();
    std::visit([&](const auto& p) { hashing::combine(seed, ofPayload(p)); }, payload_);
    return seed;
}

std::optional<std::string> CustomDocumentProperty::textValue() const { return payload<0, std::string>(value); }
std::optional<std::int64_t> CustomDocumentProperty::integerValue() const { return payload<1, std::int64_t>(value); }
std::optional<double> CustomDocumentProperty::numberValue() const { return payload<2, double>(value); }
std::optional<bool> CustomDocumentProperty::boolValue() const { return payload<3, bool>(value); }
std::optional<Instant> CustomDocumentProperty::dateValue() const { return payload<4, Instant>(value); }
std::optional<std::string> CustomDocumentProperty::linkValue() const { return payload<5, std::string>(value); }

CustomDocumentProperties::CustomDocumentProperties(const std::vector<CustomDocumentProperty>& properties) {
    // [a=1, b=2, a=3] ends as a=3, b=2.
    for (const auto& property : properties) set(property.name, property.value);
}

std::vector<CustomDocumentProperty>::iterator CustomDocumentProperties::find(std::string_view name) {
    return std::find_if(storage_.begin(), storage_.end(), [&](const auto& p) { return p.name == name; });
}

std::optional<CustomDocumentProperty::Value> CustomDocumentProperties::operator[](std::string_view name) const {
    for (const auto& property : storage_)
        if (property.name == name) return property.value;
    return std::nullopt;
}

void CustomDocumentProperties::set(std::string_view name, std::optional<CustomDocumentProperty::Value> value) {
    const auto it = find(name);
    if (!value) {
        // Removing a name that is not stored does nothing.
        if (it != storage_.end()) storage_.erase(it);
    } else if (it != storage_.end()) {
        it->value = std::move(*value);
    } else {
        storage_.emplace_back(std::string(name), std::move(*value));
    }
}

std::vector<std::string> CustomDocumentProperties::names() const {
    std::vector<std::string> out;
    out.reserve(storage_.size());
    for (const auto& property : storage_) out.push_back(property.name);
    return out;
}

// A stored property always holds a value, so an empty result can only mean the name is missing.
bool CustomDocumentProperties::contains(std::string_view name) const { return (*this)[name].has_value(); }

bool CustomDocumentProperties::removeProperty(std::string_view name) {
    const auto it = find(name);
    if (it == storage_.end()) return false;
    storage_.erase(it);
    return true;
}

}  // namespace razad

using razad::hashing::all;

std::size_t std::hash<razad::DocumentProperties>::operator()(const razad::DocumentProperties& p) const noexcept {
    std::size_t seed = all(p.creator, p.lastModifiedBy, p.title, p.subject, p.description, p.keywords, p.category,
                              p.contentStatus, p.identifier, p.language, p.version, p.revision);
    // With these three, the hash covers the same fields as the defaulted equality.
    for (const auto* instant : {&p.created, &p.modified, &p.lastPrinted})
        razad::hashing::combine(seed, razad::ofPayload(*instant));
    return seed;
}
std::size_t std::hash<razad::CustomDocumentProperty>::operator()(
    const razad::CustomDocumentProperty& p) const noexcept {
    return all(p.name, p.value);
}
