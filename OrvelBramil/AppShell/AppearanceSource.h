#pragma once

// The appearance sources live with the theme now; kept so that older includes
// still build until they move to "OrvelBramil/Theme/AppearanceSource.h".
#include "OrvelBramil/Theme/AppearanceSource.h"
