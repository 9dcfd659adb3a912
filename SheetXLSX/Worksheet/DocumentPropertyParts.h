#pragma once

#include "RazadUved/Features/DocumentProperties.h"

#include <string>

// The two document-property parts of a package: docProps/core.xml (title,
// author, dates) and docProps/custom.xml (named, typed values). Pure; every
// text is escaped, so the result parses whatever the properties hold. The
// caller puts the XML declaration in front.
namespace sheetxlsx {

// The cp:coreProperties element. An unknown creation date is written as
// 2026-01-01T00:00:00Z, so that two saves of one workbook give the same bytes;
// an unknown modification date repeats the creation date.
std::string corePropertiesXML(const razad::DocumentProperties& properties);

// The Properties element, pids from 2 in list order. An integer that does not
// fit 32 bits is written as vt:i8, since vt:i4 could not hold it.
std::string customPropertiesXML(const razad::CustomDocumentProperties& properties);

// "2026-01-01T00:00:00Z": the instant in UTC with whole seconds.
std::string internetDateText(razad::Instant instant);

}  // namespace sheetxlsx
