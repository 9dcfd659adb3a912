#pragma once

// STAND-IN until the worksheet writer's issue lands with the document
// property parts it owns; that issue replaces this folder.

#include "RazadUved/Features/DocumentProperties.h"

#include <string>

namespace sheetxlsx {

// The cp:coreProperties element (no declaration).
std::string corePropertiesXML(const razad::DocumentProperties& properties);
// The Properties element of docProps/custom.xml (no declaration).
std::string customPropertiesXML(const razad::CustomDocumentProperties& properties);
// "2026-01-01T00:00:00Z": UTC, whole seconds.
std::string internetDateText(razad::Instant instant);

}  // namespace sheetxlsx
