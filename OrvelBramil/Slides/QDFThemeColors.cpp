/*
 * Finds a slide palette by comparing a lower-cased theme id with a fixed table of families.
 * forTheme() walks the table in order and returns a copy of the colours of the first family
 * listing the id, or of the first family when none does.
 */
#include "OrvelBramil/Slides/QDFThemeColors.h"

#include <QLatin1StringView>

#include <initializer_list>

namespace orvel {

namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// The list does not own its ids. Brace-initialising it directly in the static table gives the
// backing array the table's lifetime; passing it through a constructor would not.
struct Family {
    std::initializer_list<QLatin1StringView> ids;
    QDFThemeColors colours;
};

// Compared family by family in this order; the first family is also the fallback.
const Family& family(int index) {
    using namespace Qt::StringLiterals;
    static const QColor white = rgb(1, 1, 1);
    static const Family families[] = {
        {{"classic"_L1, "clean"_L1, "minimal"_L1},
         {rgb(0.98, 0.98, 0.97), white, rgb(0.12, 0.14, 0.18), rgb(0.25, 0.28, 0.33), rgb(0.15, 0.39, 0.72),
          rgb(0.55, 0.58, 0.62)}},
        {{"dark"_L1, "midnight"_L1, "noir"_L1, "dark1"_L1},
         {rgb(0.09, 0.10, 0.13), rgb(0.14, 0.16, 0.20), rgb(0.95, 0.96, 0.98), rgb(0.78, 0.80, 0.84),
          rgb(0.40, 0.68, 1.00), rgb(0.50, 0.54, 0.60)}},
        {{"warm"_L1, "sand"_L1, "sunset"_L1},
         {rgb(0.98, 0.95, 0.90), rgb(1.00, 0.98, 0.95), rgb(0.28, 0.16, 0.08), rgb(0.38, 0.26, 0.16),
          rgb(0.72, 0.35, 0.18), rgb(0.62, 0.52, 0.42)}},
        {{"cool-horizon"_L1, "horizon"_L1, "ocean"_L1},
         {rgb(0.93, 0.96, 0.98), white, rgb(0.06, 0.22, 0.36), rgb(0.18, 0.32, 0.42), rgb(0.06, 0.40, 0.55),
          rgb(0.45, 0.55, 0.62)}},
    };
    return families[index];
}

}  // namespace

QDFThemeColors QDFThemeColors::forTheme(const QString& themeID) {
    const QString id = themeID.toLower();
    // The bound has to equal the number of families: a larger one reads past the table, a smaller
    // one hides the last.
    for (int index = 0; index < 4; ++index) {
        for (const QLatin1StringView known : family(index).ids) {
            if (id == known)
                return family(index).colours;
        }
    }
    return family(0).colours;
}

}  // namespace orvel
