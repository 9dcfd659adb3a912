#pragma once

// Whether a clipboard (or drag) payload holds an image the editor could paste, and
// that image as a file or as PNG bytes. Paste validation asks `canPasteImage`;
// `imageFileURL` and `imageData` are offered to hosts that turn a pasted image into
// Markdown. Nothing fails loudly: every unreadable or undecodable flavour is passed
// over and the next one tried. Main thread (it decodes images through QImage).

#include <QByteArray>
#include <QUrl>

#include <optional>

class QMimeData;

namespace scrivlet::PasteboardImageReader {

// The first local file URL, in payload order, whose file-name extension names an
// image type; nothing otherwise.
std::optional<QUrl> imageFileURL(const QMimeData& data);

// The payload's image as PNG: PNG bytes as they are, else TIFF, else the image
// flavour Qt decodes, else any other flavour that decodes as an image. Empty
// flavours count as absent.
std::optional<QByteArray> imageData(const QMimeData& data);

// An image file URL or decodable image data is on the payload (decodes to answer).
bool canPasteImage(const QMimeData& data);

}  // namespace scrivlet::PasteboardImageReader
