/*
 * Settles an image's width first and its height last. Where displaySize uses a height, it turns it
 * into a width through the aspect ratio, so one cap and one final multiplication serve every path.
 * widthHint parses alt text separately and shares no state with it; its result can be passed in as
 * the hint.
 */
#include "ScrivletCore/Configuration/ImageStyle.h"

#include "ScrivletCore/Platform/SpaceTrimming.h"

#include <algorithm>
#include <cmath>

namespace scrivlet {

QSizeF ImageStyle::displaySize(QSizeF natural, const MarkdownAttributes& attributes, std::optional<double> hint,
                               double maxWidth, double lineHeight) const {
    // Written to be false for NaN too.
    if (!(natural.width() > 0) || !(natural.height() > 0))
        return natural;
    const double aspect = natural.height() / natural.width();
    const std::optional<double> w = attributes.width();
    const std::optional<double> h = attributes.height();
    const std::optional<MarkdownAttributes::Size> size = attributes.size();
    double width = 0;
    if (w) {
        // With both given, the image fits inside the box: 400 by 200 has aspect 0.5, so width 300
        // and height 100 give min(300, 200) = 200.
        width = h ? std::min(*w, *h / aspect) : *w;
    } else if (size) {
        // An explicit height outranks the size class, which is then ignored.
        if (h) {
            width = *h / aspect;
        } else {
            switch (*size) {
            case MarkdownAttributes::Size::icon: width = lineHeight / aspect; break;
            case MarkdownAttributes::Size::small: width = std::min(smallWidth, natural.width()); break;
            case MarkdownAttributes::Size::medium: width = std::min(mediumWidth, natural.width()); break;
            case MarkdownAttributes::Size::large: width = std::min(largeWidth, natural.width()); break;
            case MarkdownAttributes::Size::full: width = maxWidth; break;
            }
        }
    } else if (hint) {
        width = h ? std::min(*hint, *h / aspect) : *hint;
    } else if (h) {
        width = *h / aspect;
    } else {
        width = natural.width() <= minimumWidth ? minimumWidth : natural.width();
    }
    // Capping before the height is derived keeps the ratio.
    width = std::min(maxWidth, width);
    return {width, aspect * width};
}

std::optional<double> ImageStyle::widthHint(const QString& alt) {
    // Only the last bar counts, so earlier ones can be part of the text.
    const qsizetype bar = alt.lastIndexOf(u'|');
    if (bar < 0)
        return std::nullopt;
    QStringView rest = spaces::trimmed(QStringView(alt).mid(bar + 1));
    const qsizetype x = rest.indexOf(u'x');
    if (x >= 0)
        rest = rest.left(x);
    if (rest.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (rest[0] == u'+' || rest[0] == u'-') {
        negative = rest[0] == u'-';
        i = 1;
    }
    if (i == rest.size())
        return std::nullopt;
    // A double cannot wrap on a long run of digits as an integer could; it grows, at worst to
    // infinity, and the limit below rejects it.
    double value = 0;
    for (; i < rest.size(); ++i) {
        if (rest[i] < u'0' || rest[i] > u'9')
            return std::nullopt;
        value = value * 10 + (rest[i].unicode() - u'0');
    }
    // Too long to be a whole number of the platform's integer width: no hint.
    if (negative || !(value > 0) || value > 9.2e18)
        return std::nullopt;
    return value;
}

}  // namespace scrivlet
