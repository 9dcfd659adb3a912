/*
 * Reads a theme's CSS into rules and works out from them the format of text inside nested spans.
 * load() finds the file by theme name; fromCSS() cuts it into blocks and stores a rule for each
 * selector it can read, in source order. format() places the spans' classes beneath a fixed pre
 * and code element, and computed() walks that chain from the outside in, applying cascade and
 * inheritance. format() remembers its results in formats_ although it is const, so the rules must
 * be complete before the first call and one theme object must not be used by two threads at once.
 */
#include "ScrivletCodeBlocks/HighlightTheme.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace scrivlet {

namespace {

// <pre><code class="hljs">, around every highlight.js result.
constexpr qsizetype codeLevels = 2;

QString withoutComments(const QString& css) {
    QString out;
    out.reserve(css.size());
    qsizetype position = 0;
    while (position < css.size()) {
        const qsizetype open = css.indexOf(QStringLiteral("/*"), position);
        if (open < 0) {
            out += QStringView(css).mid(position);
            break;
        }
        out += QStringView(css).mid(position, open - position);
        const qsizetype close = css.indexOf(QStringLiteral("*/"), open + 2);
        // A comment that is never closed swallows the rest of the text.
        if (close < 0)
            break;
        position = close + 2;
    }
    return out;
}

// The position after the "}" that closes the block opened at `open`.
qsizetype blockEnd(const QString& css, qsizetype open) {
    // Nested braces are counted, so that an at-rule holding whole rules ends at its own brace and
    // not at the first inner one.
    int depth = 0;
    for (qsizetype i = open; i < css.size(); ++i) {
        if (css[i] == u'{')
            ++depth;
        else if (css[i] == u'}' && --depth == 0)
            return i + 1;
    }
    return css.size();
}

// One of red, green or blue as 0 to 255, or -1 when it is not a number. Values out of range are
// clamped, so a readable one never looks like the failure: "20%" gives 51, "300" gives 255 and
// "-5" gives 0.
int channel(const QString& text) {
    const QString value = text.trimmed();
    bool ok = false;
    if (value.endsWith(u'%')) {
        const double percent = value.chopped(1).toDouble(&ok);
        return ok ? std::clamp(int(std::lround(percent * 2.55)), 0, 255) : -1;
    }
    const double number = value.toDouble(&ok);
    return ok ? std::clamp(int(std::lround(number)), 0, 255) : -1;
}

// As channel(), but from 0 to 1: "50%" and "0.5" both give 0.5, and -1 again means unreadable.
double alphaChannel(const QString& text) {
    const QString value = text.trimmed();
    bool ok = false;
    if (value.endsWith(u'%')) {
        const double percent = value.chopped(1).toDouble(&ok);
        return ok ? std::clamp(percent / 100, 0.0, 1.0) : -1;
    }
    const double number = value.toDouble(&ok);
    return ok ? std::clamp(number, 0.0, 1.0) : -1;
}

// A CSS colour: #rgb, #rgba, #rrggbb, #rrggbbaa, rgb()/rgba() with numbers or
// percentages, or a colour keyword.
std::optional<QColor> parseColor(const QString& text) {
    const QString value = text.trimmed().toLower();
    if (value.startsWith(u'#')) {
        QString hex = value.mid(1);
        // Short forms double each digit: "#fa0" becomes "ffaa00", and a fourth digit becomes the
        // alpha pair.
        if (hex.size() == 3 || hex.size() == 4) {
            QString longer;
            for (const QChar c : hex)
                longer += QString(2, c);
            hex = longer;
        }
        bool ok = false;
        const uint number = hex.toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        if (hex.size() == 6)
            return QColor::fromRgb(QRgb(0xFF000000u | number));
        // CSS writes alpha last while QColor's own eight-digit form has it first, so the bytes are
        // taken apart here: "#11223380" has red 0x11 and alpha 0x80.
        if (hex.size() == 8)
            return QColor(int(number >> 24), int((number >> 16) & 0xFF), int((number >> 8) & 0xFF), int(number & 0xFF));
        return std::nullopt;
    }
    static const QRegularExpression function(QStringLiteral("^rgba?\\(([^)]*)\\)$"));
    if (const QRegularExpressionMatch match = function.match(value); match.hasMatch()) {
        // Commas, slashes and spaces all separate, so "rgb(1, 2, 3)" gives three parts and "rgb(1
        // 2 3 / 50%)" four, the last being alpha.
        const QStringList parts = match.captured(1).split(QRegularExpression(QStringLiteral("[,/\\s]+")), Qt::SkipEmptyParts);
        if (parts.size() != 3 && parts.size() != 4)
            return std::nullopt;
        const int r = channel(parts[0]), g = channel(parts[1]), b = channel(parts[2]);
        const double a = parts.size() == 4 ? alphaChannel(parts[3]) : 1.0;
        if (r < 0 || g < 0 || b < 0 || a < 0)
            return std::nullopt;
        QColor color(r, g, b);
        color.setAlphaF(float(a));
        return color;
    }
    // A valid colour with alpha 0 rather than nothing: as a declaration it still overrides the
    // background of a weaker rule.
    if (value == u"transparent")
        return QColor(Qt::transparent);
    // Keywords only: QColor would also take "#…" forms that CSS reads otherwise.
    static const QRegularExpression keyword(QStringLiteral("^[a-z]+$"));
    if (keyword.match(value).hasMatch()) {
        const QColor color = QColor::fromString(value);
        if (color.isValid())
            return color;
    }
    return std::nullopt;
}

}  // namespace

HighlightTheme HighlightTheme::fromCSS(const QString& source) {
    HighlightTheme theme;
    const QString css = withoutComments(source);
    qsizetype position = 0;
    while (position < css.size()) {
        const qsizetype open = css.indexOf(u'{', position);
        if (open < 0)
            break;
        const QString prelude = css.mid(position, open - position).trimmed();
        const qsizetype end = blockEnd(css, open);
        // An at-rule is passed over together with everything in its block, so rules for special
        // media never apply.
        if (!prelude.startsWith(u'@')) {
            const Declarations declarations = parseDeclarations(css.mid(open + 1, end - open - 2));
            for (const QString& part : prelude.split(u',')) {
                // Each selector of a comma list becomes a rule of its own, with its own
                // specificity. One that cannot be read is left out without losing the others.
                if (std::optional<Selector> selector = parseSelector(part))
                    theme.rules_.append({*selector, declarations});
            }
        }
        position = end;
    }
    return theme;
}

std::optional<HighlightTheme> HighlightTheme::load(const QString& folder, const QString& name) {
    // A name may have one folder in front, as in "folder/name". No part may begin with a dot, so
    // ".." cannot lead out of `folder`.
    static const QRegularExpression themeName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*(/[A-Za-z0-9_-][A-Za-z0-9._-]*)?$"));
    if (!themeName.match(name).hasMatch())
        return std::nullopt;
    QFile file(folder + u'/' + name + QStringLiteral(".css"));
    // A theme is a few kilobytes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return std::nullopt;
    return fromCSS(QString::fromUtf8(file.readAll()));
}

std::optional<HighlightTheme::Selector> HighlightTheme::parseSelector(const QString& text) {
    QString spaced = text;
    // Spaces are put around the child sign so that "a>b" and "a > b" split into the same tokens.
    spaced.replace(u'>', QStringLiteral(" > "));
    const QStringList tokens = spaced.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    static const QRegularExpression compoundText(QStringLiteral("^[A-Za-z0-9_-]*(\\.[A-Za-z0-9_-]+)*$"));
    Selector selector;
    bool child = false;
    for (const QString& token : tokens) {
        if (token == u">") {
            if (selector.compounds.isEmpty() || child)
                return std::nullopt;
            child = true;
            continue;
        }
        // Only an element name and classes are understood. An id, a pseudo-class, an attribute or
        // "*" makes the whole selector unreadable, rather than letting it match more than it says.
        if (!compoundText.match(token).hasMatch())
            return std::nullopt;
        // The part before the first dot is the element, empty when the token starts with a dot:
        // ".a.b" gives no element and the classes "a" and "b".
        QStringList parts = token.split(u'.');
        Compound compound{parts.takeFirst().toLower(), parts};
        if (compound.element.isEmpty() && compound.classes.isEmpty())
            return std::nullopt;
        // Ten for each class and one for an element name: "pre code.hljs" counts 1 + 11 = 12 and
        // so beats ".hljs" with 10.
        selector.specificity += 10 * int(compound.classes.size()) + (compound.element.isEmpty() ? 0 : 1);
        // Entry i tells how compound i + 1 hangs from compound i, so the list is one shorter than
        // the compounds: "pre > .a .b" gives true, false.
        if (!selector.compounds.isEmpty())
            selector.childOf.append(child);
        selector.compounds.append(compound);
        child = false;
    }
    // Refuses an empty selector and one that ends in a child sign.
    if (selector.compounds.isEmpty() || child)
        return std::nullopt;
    return selector;
}

HighlightTheme::Declarations HighlightTheme::parseDeclarations(const QString& text) {
    Declarations declarations;
    for (const QString& declaration : text.split(u';')) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0)
            continue;
        const QString property = declaration.left(colon).trimmed().toLower();
        QString value = declaration.mid(colon + 1).trimmed();
        // Removed so that the value before it can be read; the rank in computed() comes from the
        // selector alone.
        value.remove(QRegularExpression(QStringLiteral("\\s*!important\\s*$"), QRegularExpression::CaseInsensitiveOption));
        const QString lower = value.toLower();
        if (property == u"color") {
            // A value that cannot be read leaves an earlier one standing: "color: red; color:
            // var(--x)" stays red.
            if (std::optional<QColor> color = parseColor(value))
                declarations.color = color;
        } else if (property == u"background-color") {
            if (std::optional<QColor> color = parseColor(value))
                declarations.background = color;
        } else if (property == u"background") {
            // The shorthand: its colour is one of its words.
            for (const QString& word : value.split(QRegularExpression(QStringLiteral("\\s+(?![^(]*\\))")), Qt::SkipEmptyParts)) {
                // The split spares spaces inside parentheses, so "rgb(1 2 3) url(x)" is two words,
                // of which the first that reads as a colour is taken.
                if (std::optional<QColor> color = parseColor(word)) {
                    declarations.background = color;
                    break;
                }
            }
        } else if (property == u"font-weight") {
            bool numeric = false;
            const int weight = lower.toInt(&numeric);
            // An explicit false differs from no value: it switches off a weight inherited from an
            // outer element, while an unknown word leaves the slot empty.
            if (numeric)
                declarations.bold = weight >= 600;
            else if (lower == u"bold" || lower == u"bolder")
                declarations.bold = true;
            else if (lower == u"normal" || lower == u"lighter")
                declarations.bold = false;
        } else if (property == u"font-style") {
            if (lower == u"italic" || lower.startsWith(u"oblique"))
                declarations.italic = true;
            else if (lower == u"normal")
                declarations.italic = false;
        } else if (property == u"text-decoration" || property == u"text-decoration-line") {
            QList<Decoration> decorations;
            if (lower.contains(u"underline"))
                decorations.append(Decoration::underline);
            if (lower.contains(u"line-through"))
                decorations.append(Decoration::lineThrough);
            // "none" stores an empty list, which is still a value and so overrides the underline
            // of a weaker rule on the same element. Other words without a known line store
            // nothing.
            if (!decorations.isEmpty() || lower.contains(u"none"))
                declarations.decorations = decorations;
        }
    }
    return declarations;
}

// Matches from right to left: the compound at `selectorIndex` must fit the element at
// `elementIndex`, and the compounds before it must fit elements further out. Both indexes must be
// in range; computed() starts with the last compound.
bool HighlightTheme::matches(const Selector& selector, const QList<Element>& chain, qsizetype selectorIndex,
                             qsizetype elementIndex) {
    const Compound& compound = selector.compounds[selectorIndex];
    const Element& element = chain[elementIndex];
    if (!compound.element.isEmpty() && compound.element != element.name)
        return false;
    // The element may have more classes than the compound names, but must have all of those.
    for (const QString& name : compound.classes) {
        if (!element.classes.contains(name))
            return false;
    }
    if (selectorIndex == 0)
        return true;
    if (selector.childOf[selectorIndex - 1])
        return elementIndex > 0 && matches(selector, chain, selectorIndex - 1, elementIndex - 1);
    // Trying only the nearest fitting ancestor would miss matches: for ".a > .b .c" the nearest .b
    // may not sit directly in an .a while one further out does.
    for (qsizetype ancestor = elementIndex - 1; ancestor >= 0; --ancestor) {
        if (matches(selector, chain, selectorIndex - 1, ancestor))
            return true;
    }
    return false;
}

HighlightTheme::Computed HighlightTheme::computed(const QList<Element>& chain) const {
    Computed style;
    for (qsizetype level = 0; level < chain.size(); ++level) {
        // The cascade: the highest specificity wins, and among equals the later rule.
        Declarations chosen;
        // Each property has its own rank, since one rule may win the colour and another the
        // weight. Starting at -1 lets the first matching rule in, and >= lets a later rule of
        // equal rank replace it because rules_ is in source order.
        int colorRank = -1, backgroundRank = -1, boldRank = -1, italicRank = -1, decorationRank = -1;
        const auto take = [](auto& slot, const auto& value, int& rank, int specificity) {
            if (value && specificity >= rank) {
                slot = value;
                rank = specificity;
            }
        };
        for (const Rule& rule : rules_) {
            const Selector& selector = rule.selector;
            if (!matches(selector, chain, selector.compounds.size() - 1, level))
                continue;
            const Declarations& d = rule.declarations;
            take(chosen.color, d.color, colorRank, selector.specificity);
            take(chosen.background, d.background, backgroundRank, selector.specificity);
            take(chosen.bold, d.bold, boldRank, selector.specificity);
            take(chosen.italic, d.italic, italicRank, selector.specificity);
            take(chosen.decorations, d.decorations, decorationRank, selector.specificity);
        }
        // Colour, weight and slant inherit; decorations are drawn through the
        // descendants; a background shows through descendants that have none.
        if (chosen.color)
            style.color = *chosen.color;
        if (chosen.bold)
            style.bold = *chosen.bold;
        if (chosen.italic)
            style.italic = *chosen.italic;
        if (chosen.decorations) {
            style.underline = style.underline || chosen.decorations->contains(Decoration::underline);
            style.lineThrough = style.lineThrough || chosen.decorations->contains(Decoration::lineThrough);
        }
        // Set anew at each level, so after the loop it is the background of the innermost element
        // alone, invalid when that has none.
        style.background = chosen.background.value_or(QColor());
        // The backgrounds of pre and code, levels 0 and 1, are kept out, so that runs do not paint
        // the block's own background; a span's lasts until an inner span sets another.
        if (chosen.background && level >= codeLevels)
            style.spanBackground = *chosen.background;
    }
    return style;
}

QTextCharFormat HighlightTheme::format(const QList<QStringList>& classes) const {
    QString key;
    // The bar ends each span, so one span with classes a and b ("a b|") is told from a nested in
    // b's parent place ("a|b|").
    for (const QStringList& names : classes)
        key += names.join(u' ') + u'|';
    if (const auto found = formats_.constFind(key); found != formats_.constEnd())
        return *found;

    // The outer elements let selectors such as "pre code.hljs" match and pass their colour on to
    // the spans.
    QList<Element> chain{{QStringLiteral("pre"), {}}, {QStringLiteral("code"), {QStringLiteral("hljs")}}};
    for (const QStringList& names : classes)
        chain.append({QStringLiteral("span"), names});
    const Computed style = computed(chain);

    QTextCharFormat format;
    // Properties are set only where the theme gives them, so formats that look alike also compare
    // equal, which attributedHighlight() needs to join runs.
    if (style.color.isValid())
        format.setForeground(style.color);
    if (style.bold)
        format.setFontWeight(QFont::Bold);
    if (style.italic)
        format.setFontItalic(true);
    if (style.underline)
        format.setFontUnderline(true);
    if (style.lineThrough)
        format.setFontStrikeOut(true);
    if (style.spanBackground.isValid())
        format.setBackground(style.spanBackground);
    formats_.insert(key, format);
    return format;
}

QColor HighlightTheme::foreground() const {
    // The colour of text outside any span; invalid when the theme sets none.
    return computed({{QStringLiteral("pre"), {}}, {QStringLiteral("code"), {QStringLiteral("hljs")}}}).color;
}

QColor HighlightTheme::background() const {
    // Only a background set on the code element itself counts; one set on pre alone is not given.
    return computed({{QStringLiteral("pre"), {}}, {QStringLiteral("code"), {QStringLiteral("hljs")}}}).background;
}

}  // namespace scrivlet
