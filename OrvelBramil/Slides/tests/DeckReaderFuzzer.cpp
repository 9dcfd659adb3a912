// Deck text from anywhere (a file, a draft, the agent) through the document,
// every slide reader, the slide-list edits and the re-serialisation.
#include "OrvelBramil/Slides/QDFDocument.h"
#include "OrvelBramil/Slides/QDFThemeColors.h"

#include <cstddef>
#include <cstdint>

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QDFDocument document(text);
    (void)QDFThemeColors::forTheme(document.themeID());
    (void)document.name();
    const QList<QJsonObject> slides = document.slides();
    for (const QJsonObject& slide : slides) {
        (void)QDFDocument::title(slide);
        (void)QDFDocument::subtitle(slide);
        (void)QDFDocument::bullets(slide);
        (void)QDFDocument::quote(slide);
        (void)QDFDocument::metric(slide);
        (void)QDFDocument::code(slide);
        (void)QDFDocument::imagePath(slide);
        (void)QDFDocument::table(slide);
        (void)QDFDocument::unrenderedKeys(slide);
    }
    const qint64 count = slides.size();
    document.moveSlide(0, count + 3);
    document.insertSlide(QJsonObject(), -1);
    document.removeSlide(count / 2);
    const QDFDocument again(document.serialised());
    if (again.parseError())
        __builtin_trap();  // what the panel writes must always read back
    document.update(text.left(qsizetype(size / 2)));
    return 0;
}
