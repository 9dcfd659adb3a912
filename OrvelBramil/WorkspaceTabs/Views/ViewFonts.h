#pragma once

#include <QFont>

namespace orvel {

// Fonts of the tab views, sized in pixels (one point of the design is one
// device-independent pixel).
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(int pixelSize);
QFont captionFont();        // 10 px, the header paths and notes
QFont monospacedBodyFont();  // 13 px, transcripts and the plain editor

}  // namespace orvel
