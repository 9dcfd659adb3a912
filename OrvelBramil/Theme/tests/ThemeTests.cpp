/*
 * Checks the palettes, the delivery of theme changes through a widget tree, the scroll bar style,
 * the choice of system appearance, the reduced-motion rule and the wording of the link question.
 * The theme tests switch a ThemeRoot and look at the result straight away, without running an
 * event loop. The link test does need a loop: it queues a callback that inspects and closes the
 * dialog while the call that opened it is still blocking.
 */
#include "OrvelBramil/Theme/AppStyle.h"
#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/Theme/AppearanceSource.h"
#include "OrvelBramil/Theme/DesktopSettings.h"
#include "OrvelBramil/Theme/ThemedPrompt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusVariant>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace orvel {
namespace {

struct ColourRow {
    const char* field;
    QColor AppTheme::*member;
    QColor light;
    QColor dark;
};

QColor black(double a) { return QColor::fromRgbF(0, 0, 0, float(a)); }
QColor white(double a) { return QColor::fromRgbF(1, 1, 1, float(a)); }

// Gives text such as "13 13 13 @1.000000", so that a mismatch prints the channels. The opacity is
// included because separator and composerStroke differ in nothing else within a scheme.
std::string describe(const QColor& c) {
    return std::to_string(c.red()) + " " + std::to_string(c.green()) + " " + std::to_string(c.blue()) + " @" +
           std::to_string(c.alphaF());
}

TEST(AppTheme, EveryColourOfBothSchemesMatchesTheTable) {
    const ColourRow rows[] = {
        {"navigatorBackground", &AppTheme::navigatorBackground, QColor(249, 249, 249), QColor(23, 23, 23)},
        {"chatBackground", &AppTheme::chatBackground, QColor(255, 255, 255), QColor(33, 33, 33)},
        {"workspaceBackground", &AppTheme::workspaceBackground, QColor(255, 255, 255), QColor(33, 33, 33)},
        {"headerForeground", &AppTheme::headerForeground, QColor(26, 28, 31), QColor(236, 236, 236)},
        {"secondaryForeground", &AppTheme::secondaryForeground, QColor(139, 140, 141), QColor(139, 140, 141)},
        {"inactiveForeground", &AppTheme::inactiveForeground, QColor(71, 72, 75), QColor(160, 160, 160)},
        {"separator", &AppTheme::separator, black(0.06), white(0.08)},
        {"selectionFill", &AppTheme::selectionFill, QColor(238, 240, 239), QColor(47, 47, 47)},
        {"rowHoverFill", &AppTheme::rowHoverFill, QColor(243, 243, 243), QColor(42, 42, 42)},
        {"composerFill", &AppTheme::composerFill, QColor(255, 255, 255), QColor(48, 48, 48)},
        {"composerStroke", &AppTheme::composerStroke, black(0.08), white(0.10)},
        {"composerBar", &AppTheme::composerBar, QColor(255, 255, 255), QColor(33, 33, 33)},
        {"userBubbleFill", &AppTheme::userBubbleFill, QColor(244, 244, 244), QColor(47, 47, 47)},
        {"accent", &AppTheme::accent, QColor(13, 13, 13), QColor(255, 255, 255)},
        {"selectionIndicator", &AppTheme::selectionIndicator, QColor(83, 133, 238), QColor(83, 133, 238)},
    };
    // Pins the table's size, so a row lost by accident fails the test. A new colour needs a row
    // and a new count.
    ASSERT_EQ(std::size(rows), 15u);
    const AppTheme light = AppTheme::palette(ColorScheme::light);
    const AppTheme dark = AppTheme::palette(ColorScheme::dark);
    for (const ColourRow& row : rows) {
        EXPECT_EQ(describe(light.*row.member), describe(row.light)) << row.field << " (light)";
        EXPECT_EQ(describe(dark.*row.member), describe(row.dark)) << row.field << " (dark)";
    }
    EXPECT_FALSE(light == dark);
}

TEST(AppTheme, AnUnknownSchemeAndAViewOutsideEveryRootGetTheLightPalette) {
    EXPECT_EQ(AppTheme::palette(static_cast<ColorScheme>(7)), AppTheme::palette(ColorScheme::light));
    QWidget loose;
    EXPECT_EQ(AppTheme::of(&loose), AppTheme::palette(ColorScheme::light));
    // Compares addresses, not values: each call must return a reference to the same object.
    EXPECT_EQ(&AppTheme::defaultTheme(), &AppTheme::defaultTheme());
}

class EventCounter : public QWidget {
public:
    using QWidget::QWidget;
    int themeEvents = 0;
    bool event(QEvent* event) override {
        if (event->type() == ThemeRoot::themeChangeEventType())
            ++themeEvents;
        return QWidget::event(event);
    }
};

TEST(AppTheme, SwitchingTheAppearanceReachesEveryViewOfTheRootOnce) {
    QWidget window;
    auto* root = new ThemeRoot(&window);
    auto* outer = new EventCounter(&window);
    auto* inner = new EventCounter(outer);
    FixedAppearanceSource source(ColorScheme::light);
    QObject::connect(&source, &AppearanceSource::changed, root, [&] { root->setScheme(source.scheme()); });

    // The source emits changed, the connected lambda hands the scheme to the root, and the root
    // notifies the views. All of it must be done when this call returns, as the next lines read
    // the result.
    source.setScheme(ColorScheme::dark);
    EXPECT_EQ(AppTheme::of(inner).accent, QColor(255, 255, 255));
    EXPECT_EQ(inner->themeEvents, 1);
    EXPECT_EQ(outer->themeEvents, 1);
    // The same scheme again republishes an identical theme: nothing is redrawn.
    root->setScheme(ColorScheme::dark);
    EXPECT_EQ(inner->themeEvents, 1);
    source.setScheme(ColorScheme::light);
    EXPECT_EQ(AppTheme::of(inner).chatBackground, QColor(255, 255, 255));
    EXPECT_EQ(inner->themeEvents, 2);
}

TEST(AppTheme, AViewThatRebuildsItsChildrenOnASwitchDoesNotBreakTheRest) {
    QWidget window;
    auto* root = new ThemeRoot(&window);
    auto* rebuilding = new EventCounter(&window);
    // A QPointer turns null when its widget is deleted, so the test can see at the end whether a
    // living child is in place.
    QPointer<QWidget> old = new EventCounter(rebuilding);
    // Created after the rebuilding view, so it comes later among the window's children and would
    // miss the event if delivery broke off at the rebuild.
    auto* later = new EventCounter(&window);
    struct Rebuild : QObject {
        QPointer<QWidget>* child;
        QWidget* parent;
        // The filter runs before the watched widget's own event(), so the child is deleted while
        // the switch is still being delivered, and a plain list of views gathered beforehand would
        // hold a dangling pointer.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == ThemeRoot::themeChangeEventType()) {
                delete child->data();
                *child = new EventCounter(parent);
            }
            return false;
        }
    } rebuild;
    rebuild.child = &old;
    rebuild.parent = rebuilding;
    rebuilding->installEventFilter(&rebuild);

    root->setScheme(ColorScheme::dark);
    EXPECT_EQ(later->themeEvents, 1);
    EXPECT_NE(old.data(), nullptr);
}

// Scroll bars take the colours of the window they are in: over a dark window
// the track is that window's dark background and the handle a lighter mark,
// never the platform's light grey; over a light one the other way round.
TEST(AppStyle, ScrollBarsFollowTheWindowsThemeInLightAndDark) {
    QWidget window;
    // Declared after the window, so it is destroyed first and leaves the window's children; the
    // other way round the window would delete an object on the stack.
    ThemeRoot root(&window);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    auto* area = new QScrollArea(&window);
    area->setFrameShape(QFrame::NoFrame);
    area->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    // Far taller than the 400 pixel window, so a vertical bar is needed and its handle covers only
    // a short stretch at the top.
    content->setFixedSize(200, 3000);
    area->setWidget(content);
    layout->addWidget(area);
    window.resize(300, 400);
    auto style = std::make_unique<AppStyle>();
    QScrollBar* bar = area->verticalScrollBar();
    bar->setStyle(style.get());
    window.show();

    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        root.setScheme(scheme);
        const AppTheme theme = AppTheme::palette(scheme);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, theme.chatBackground);
        window.setPalette(palette);
        area->updateGeometry();
        // Lays the widgets out now; without an event loop the geometry could be stale when it is
        // measured.
        layout->activate();
        EXPECT_EQ(bar->width(), AppStyle::scrollBarExtent);
        // mapTo() turns the bar's corner into window coordinates, so only the bar is grabbed and
        // the pixel positions below count from its own corner.
        const QImage shot = window.grab(QRect(bar->mapTo(&window, QPoint(0, 0)), bar->size())).toImage();
        // The handle is at the top; the track far below it.
        const QColor track = shot.pixelColor(shot.width() / 2, shot.height() - 5);
        const QColor handle = shot.pixelColor(shot.width() / 2, 12);
        const QColor background = theme.chatBackground;
        // The track may differ from the background by 0.02 in lightness at most, while the handle
        // must stand out from the track by more than 0.1: lighter on dark, darker on light.
        EXPECT_NEAR(track.lightnessF(), background.lightnessF(), 0.02) << (scheme == ColorScheme::dark ? "dark" : "light");
        if (scheme == ColorScheme::dark)
            EXPECT_GT(handle.lightnessF(), track.lightnessF() + 0.1);
        else
            EXPECT_LT(handle.lightnessF(), track.lightnessF() - 0.1);
    }
    // setStyle() takes no ownership, and the style is destroyed before the window because it is
    // declared later, so the bar must let go of it here.
    bar->setStyle(nullptr);
}

TEST(SystemAppearance, ThePortalSettingWinsAndNoPreferenceFallsBackToThePalette) {
    QPalette lightPalette;
    lightPalette.setColor(QPalette::Window, QColor(240, 240, 240));
    QPalette darkPalette;
    darkPalette.setColor(QPalette::Window, QColor(30, 30, 30));
    // The portal's numbers are 1 for dark, 2 for light and 0 for no preference. The first two rows
    // set the portal against the opposite palette, so they fail if the palette wins. With 0, an
    // absent portal or the unknown 9 the palette decides, where a window colour of 30 reads as
    // dark and 240 as light.
    struct Case {
        std::optional<uint> portal;
        const QPalette* palette;
        ColorScheme expected;
    } cases[] = {
        {1u, &lightPalette, ColorScheme::dark},          {2u, &darkPalette, ColorScheme::light},
        {0u, &darkPalette, ColorScheme::dark},           {0u, &lightPalette, ColorScheme::light},
        {std::nullopt, &darkPalette, ColorScheme::dark}, {std::nullopt, &lightPalette, ColorScheme::light},
        {9u, &darkPalette, ColorScheme::dark},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemAppearanceSource::resolve(c.portal, *c.palette), c.expected)
            << "portal " << (c.portal ? int(*c.portal) : -1);
}

}  // namespace
}  // namespace orvel

TEST(DesktopSettings, OnlyAnimationsSwitchedOffAskForLessMotion) {
    using namespace orvel;
    EXPECT_TRUE(reducedMotionFor(QVariant(false)));
    EXPECT_FALSE(reducedMotionFor(QVariant(true)));
    EXPECT_FALSE(reducedMotionFor(std::nullopt)) << "no portal: animations stay on";
    EXPECT_FALSE(reducedMotionFor(QVariant(QStringLiteral("false")))) << "not a boolean";
    EXPECT_FALSE(reducedMotionFor(QVariant(0)));
    // The portal's nested variants are taken apart before the value is judged.
    const QVariant nested = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(false)))));
    EXPECT_TRUE(reducedMotionFor(unwrapDesktopSetting(nested)));
}

// The question asked before a link opens shows the address as it opens and
// the link's text as written: an ampersand as itself, markup as its
// characters, a character that draws nothing or turns the text around as its
// mark, never as what it does.
TEST(ConfirmOpeningLink, TheQuestionShowsTheAddressAndTheLinksTextAsTheyAre) {
    struct Case {
        QUrl url;
        QString shownAs;
        QString asks;
        QString tells;  // what the line under the question reads
    };
    const QString rlo = QString(QChar(0x202E));
    // The second address has its host after the @, so the part that looks like a host is only user
    // information, and its percent-encoded U+202E must stay encoded. The third is a local file,
    // whose path is shown decoded, so there the same character appears as its mark. The last puts
    // tags, an entity and U+2066 into the link's text, and none of them may be interpreted.
    const Case cases[] = {
        {QUrl(QStringLiteral("https://docs.example.org/guide?a=1&b=2")), {},
         QStringLiteral("Open \u201Chttps://docs.example.org/guide?a=1&b=2\u201D?"), {}},
        {QUrl::fromEncoded("http://docs.example.org%E2%80%AE@evil.example/p%E2%80%AEq"), QStringLiteral("https://docs.example.org/guide"),
         QStringLiteral("Open \u201Chttp://docs.example.org%E2%80%AE@evil.example/p%E2%80%AEq\u201D?"),
         QStringLiteral("The link reads \u201Chttps://docs.example.org/guide\u201D, but it opens the address above.")},
        {QUrl::fromLocalFile(QStringLiteral("/tmp/report") + rlo + QStringLiteral("fdp.exe")), {},
         QStringLiteral("Open \u201C/tmp/report\u27E8U+202E\u27E9fdp.exe\u201D?"), {}},
        {QUrl(QStringLiteral("https://x.example/")), QStringLiteral("<b>Docs</b> &amp; \u2066more"),
         QStringLiteral("Open \u201Chttps://x.example/\u201D?"),
         QStringLiteral("The link reads \u201C<b>Docs</b> &amp; \u27E8U+2066\u27E9more\u201D, but it opens the address above.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asks.toStdString());
        QStringList shown;
        // confirmOpeningLink() blocks in exec(), so this is queued first and runs inside the
        // dialog's own event loop. Capturing by reference works because the call does not return
        // before the box is closed.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            // What each line of the box draws: its text, or what its markup reads as.
            for (const QString& name : {QStringLiteral("qt_msgbox_label"), QStringLiteral("qt_msgbox_informativelabel")}) {
                const auto* label = box->findChild<QLabel*>(name);
                if (!label || label->text().isEmpty())
                    continue;
                // AutoText lets QLabel guess from the text, so the same guess is made here. Text
                // that would be drawn as markup is reduced to what a person would see, which lacks
                // the tags and so fails the comparison.
                const bool rich = label->textFormat() == Qt::RichText ||
                                  (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
                QTextDocument document;
                document.setHtml(label->text());
                shown.append(rich ? document.toPlainText() : label->text());
            }
            // Ends the dialog with No, so the call below returns false; without an answer it would
            // go on blocking.
            box->button(QMessageBox::No)->click();
        });
        EXPECT_FALSE(orvel::confirmOpeningLink(nullptr, c.url, c.shownAs));
        QStringList expected{c.asks};
        if (!c.tells.isEmpty())
            expected.append(c.tells);
        EXPECT_EQ(shown.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    }
}
