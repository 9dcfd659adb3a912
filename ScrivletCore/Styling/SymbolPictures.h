#pragma once

// The desktop's symbol images that pictures in the text use ("pin.fill", "link")
// do not exist here; these are drawn as vectors in their likeness, in one colour.
// Main thread (painting).

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

namespace scrivlet {

// The symbol `name`, `height` points high (its width follows its shape), in
// `color`; nothing for unknown names.
std::optional<QImage> symbolPicture(const QString& name, double height, const QColor& color);

}  // namespace scrivlet
