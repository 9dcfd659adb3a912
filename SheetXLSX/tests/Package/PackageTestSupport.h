#pragma once

// Shared by the package tests: the error a call throws.
#include "RazadUved/IO/SheetError.h"

#include <gtest/gtest.h>

#include <functional>

namespace sheetxlsx::testing {

// The SheetError the call throws; a test failure (and an empty error) when it throws none.
inline razad::SheetError errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const razad::SheetError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return razad::SheetError::invalidWorkbook("");
}

}  // namespace sheetxlsx::testing
