#pragma once

// Pictures the tests draw with.

#include <QImage>

namespace orvel::test {

// A picture of random colours from `seed`: noise does not compress, so its
// file holds about four bytes a pixel.
inline QImage noisePicture(int width, int height, quint32 seed) {
    QImage noise(width, height, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = 0xFF000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
    }
    return noise;
}

}  // namespace orvel::test
