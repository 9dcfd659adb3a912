/*
 * Decides whether the editor is light or dark and builds fonts in the editor's own point unit. An
 * installed appearance source is asked first; without an answer, the active window's palette and
 * then the application's decide. Colours are resolved against that result at the time of the call,
 * so they can differ after a theme switch. Every font built here passes through withPointSize,
 * which bounds and converts its size.
 */
#include "ScrivletCore/Platform/MarkdownPlatform.h"

#include "ScrivletCore/Platform/MarkdownEditorTheme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPalette>
#include <QThread>
#include <QWidget>

#include <cmath>
#include <mutex>

namespace scrivlet::MarkdownPlatform {

namespace {

// Guards appearanceSource(); hold it for every read or write of that function object.
std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<std::optional<Appearance>()>& appearanceSource() {
    static std::function<std::optional<Appearance>()> source;
    return source;
}

// Compares background with text instead of using a fixed threshold: window 0.2 under text 0.9 is
// dark, and equal lightness counts as light.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

bool onApplicationThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Editor points are 1/96 inch and Qt's are 1/72, so 16 editor points become 12 in Qt.
constexpr double qtPointsPerPoint = 72.0 / 96.0;

}  // namespace

void setAppearanceSource(std::function<std::optional<Appearance>()> source) {
    std::lock_guard lock(sourceMutex());
    appearanceSource() = std::move(source);
}

bool isDarkAppearance() {
    std::function<std::optional<Appearance>()> source;
    {
        // The source is copied under the lock and called after its release: the mutex is not
        // recursive, so a source that called setAppearanceSource would otherwise deadlock.
        std::lock_guard lock(sourceMutex());
        source = appearanceSource();
    }
    if (source) {
        // An empty answer falls through to the palettes.
        if (const std::optional<Appearance> appearance = source())
            return *appearance == Appearance::dark;
    }
    // Without a GUI application there is no palette to ask, so the answer is light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // The active window stands for the key window: a window can carry a palette
    // of its own. Widgets are only touched on their own thread.
    if (onApplicationThread() && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (const QWidget* window = QApplication::activeWindow())
            return isDark(window->palette());
    }
    return isDark(QGuiApplication::palette());
}

Appearance currentAppearance() { return isDarkAppearance() ? Appearance::dark : Appearance::light; }

// Alpha is dropped: a clear black gives 0, 0, 0 just as an opaque one does.
std::optional<RGB> rgb(const MarkdownColor& color) {
    const QColor c = color.resolved(currentAppearance());
    if (!c.isValid())
        return std::nullopt;
    float r = 0, g = 0, b = 0;
    c.getRgbF(&r, &g, &b);
    return RGB{r, g, b};
}

QColor resolvedColor(const MarkdownColor& color, Appearance appearance) { return color.resolved(appearance); }

// Undoes the scaling of withPointSize: 12 Qt points give 16. A font sized in pixels has no point
// size, and its pixel count is returned as it is.
double pointSize(const QFont& font) {
    if (font.pointSizeF() > 0)
        return font.pointSizeF() / qtPointsPerPoint;
    return font.pixelSize();
}

QFont withPointSize(QFont font, double points) {
    // NaN has no order, so it must be replaced before the clamp.
    if (!std::isfinite(points))
        points = 13;
    // Qt refuses sizes of zero or below, hence the lower bound: 0 becomes 0.01, stored as 0.0075.
    font.setPointSizeF(qBound(0.01, points, 100000.0) * qtPointsPerPoint);
    return font;
}

QFont systemFont(double points, bool fixedPitch) {
    QFont font = QFontDatabase::systemFont(fixedPitch ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    // A desktop font set to bold or italic is brought back to normal weight and upright.
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    if (fixedPitch) {
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    }
    return withPointSize(font, points);
}

// Keywords are tried before installed families; an empty, unknown or dot-prefixed name ends at the
// system font.
QFont font(const QString& name, double points) {
    if (name == MarkdownFontName::serif) {
        // The serif design of the system font: the desktop's "serif" face.
        QFont serif = systemFont(points);
        serif.setFamilies({QStringLiteral("serif")});
        serif.setStyleHint(QFont::Serif);
        // "serif" is a generic alias; the family it matches is stored instead, so that fontName
        // reports a real one.
        const QString family = QFontInfo(serif).family();
        if (family.isEmpty())
            return systemFont(points);
        serif.setFamilies({family});
        return serif;
    }
    if (name == MarkdownFontName::monospaced)
        return systemFont(points, true);
    // No rounded design exists on this desktop: the plain system font stands in.
    if (name == MarkdownFontName::rounded || name == MarkdownFontName::system || name.startsWith(u'.'))
        return systemFont(points);
    // Family names are matched exactly: "System" is not the system keyword, and
    // Qt's own lookup would accept any letter case.
    if (!name.isEmpty() && QFontDatabase::families().contains(name)) {
        QFont named(name);
        return withPointSize(named, points);
    }
    return systemFont(points);
}

// Appends a suffix for each trait that differs from the default: a bold italic "Foo" gives
// "Foo-W700-Italic", a plain one just "Foo". Size is left out, so fonts differing in size alone
// share a name.
QString fontName(const QFont& font) {
    QString name = font.family();
    if (font.weight() != QFont::Normal)
        name += QStringLiteral("-W") + QString::number(int(font.weight()));
    if (font.style() != QFont::StyleNormal)
        name += font.style() == QFont::StyleItalic ? QStringLiteral("-Italic") : QStringLiteral("-Oblique");
    if (font.stretch() != QFont::AnyStretch && font.stretch() != QFont::Unstretched)
        name += QStringLiteral("-S") + QString::number(font.stretch());
    // The type is part of the suffix because the number alone is ambiguous: "-La2" is an absolute
    // spacing, "-Lp110" a percentage.
    if (font.letterSpacing() != 0)
        name += (font.letterSpacingType() == QFont::AbsoluteSpacing ? QStringLiteral("-La") : QStringLiteral("-Lp")) +
                QString::number(font.letterSpacing());
    if (font.wordSpacing() != 0)
        name += QStringLiteral("-P") + QString::number(font.wordSpacing());
    if (font.capitalization() != QFont::MixedCase)
        name += QStringLiteral("-C") + QString::number(int(font.capitalization()));
    if (!font.kerning())
        name += QStringLiteral("-NoKern");
    return name;
}

}  // namespace scrivlet::MarkdownPlatform
