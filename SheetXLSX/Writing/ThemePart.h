#pragma once

#include "RazadUved/Model/Theme.h"

#include <string>

namespace sheetxlsx {

// The a:theme element (no declaration) of a workbook theme: its twelve
// colours and two Latin fonts in a fixed minimal Office theme. A theme with
// fewer than twelve colours uses the default theme's twelve; a colour whose
// last six characters are not hex digits is written as the default theme's
// colour of that slot, so the part stays valid whatever the theme holds.
std::string defaultThemeXML(const razad::Theme& theme);

// defaultThemeXML of the default theme, rendered once per process (thread-safe).
const std::string& defaultThemePartText();

}  // namespace sheetxlsx
