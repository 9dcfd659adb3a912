#pragma once

namespace orvel {

// Stores `value` in `field` when they differ; true when it changed. Observable
// setters emit their signal only on true.
template <typename T>
bool assignIfChanged(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

}  // namespace orvel
