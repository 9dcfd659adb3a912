#pragma once

#include "RazadUved/Model/Hashing.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

namespace razad {

// A value that copies share, immutable once made: a member that a file may
// make large and that many records name alike (the fields of a pivot cache
// that a hundred tables stand on) costs its memory once however often the
// record holding it is copied. Read it as the value itself (it converts to
// `const T&`) or through * and ->, and a list or map through begin, end,
// size, empty and []; change it by assigning a new value. Equal when the
// values are equal; copies and reads are safe from several threads at once.
template <typename T>
class SharedValue {
public:
    SharedValue() noexcept = default;
    SharedValue(T value) : value_(std::make_shared<const T>(std::move(value))) {}
    // A list or map from its items ({{"extLst", "<extLst/>"}} is one item).
    template <typename U = T>
        requires requires { typename U::value_type; }
    SharedValue(std::initializer_list<typename U::value_type> items) : SharedValue(T(items)) {}

    const T& get() const noexcept { return value_ ? *value_ : none(); }
    operator const T&() const noexcept { return get(); }
    const T& operator*() const noexcept { return get(); }
    const T* operator->() const noexcept { return &get(); }

    auto begin() const { return get().begin(); }
    auto end() const { return get().end(); }
    std::size_t size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    template <typename Key>
    decltype(auto) operator[](const Key& key) const {
        return get().at(key);
    }

    friend bool operator==(const SharedValue& a, const SharedValue& b) {
        return a.value_ == b.value_ || a.get() == b.get();
    }
    friend bool operator==(const SharedValue& a, const T& b) { return a.get() == b; }

private:
    static const T& none() noexcept {
        static const T empty{};
        return empty;
    }
    std::shared_ptr<const T> value_;
};

}  // namespace razad

template <typename T>
struct std::hash<razad::SharedValue<T>> {
    std::size_t operator()(const razad::SharedValue<T>& value) const noexcept { return razad::hashing::of(value.get()); }
};
