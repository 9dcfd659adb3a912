// Appearance, colours, fonts and programmatic edits against the real Qt objects.

#include "ScrivletCore/Platform/MarkdownEditorTheme.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Platform/ProgrammaticEdit.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPalette>
#include <QSignalSpy>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace scrivlet;

namespace {

// Runs the platform helpers and programmatic edits on real Qt objects. The appearance tests change
// state shared by the whole process, the application palette and the appearance source, and their
// fixture puts it back. The font tests ask for fonts by name and compare family and size with what
// Qt reports. The edit tests pass a range and its replacement to a view, in most cases with a
// delegate that records the question, may refuse it and counts the changes, and then check the
// text, the flag and the signals.
QPalette paletteWith(QColor window, QColor text) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

// Keeps one test's palette and appearance source from reaching the next. The palette is saved
// before the test, while the source is simply cleared afterwards.
class AppearanceTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = QApplication::palette(); }
    // Runs after a failed assertion as well. A source set in a test can refer to that test's local
    // variables, so it has to be gone before a later test asks for the appearance.
    void TearDown() override {
        QApplication::setPalette(saved_);
        MarkdownPlatform::setAppearanceSource({});
    }
    QPalette saved_;
};

TEST_F(AppearanceTest, DarkWhenTheApplicationPaletteIsDark) {
    QApplication::setPalette(paletteWith(QColor(250, 250, 250), QColor(20, 20, 20)));
    EXPECT_FALSE(MarkdownPlatform::isDarkAppearance());
    QApplication::setPalette(paletteWith(QColor(30, 30, 30), QColor(235, 235, 235)));
    EXPECT_TRUE(MarkdownPlatform::isDarkAppearance());
    EXPECT_EQ(MarkdownPlatform::currentAppearance(), Appearance::dark);
}

TEST_F(AppearanceTest, HostSourceDecidesAndMayDeferToThePalette) {
    QApplication::setPalette(paletteWith(QColor(250, 250, 250), QColor(20, 20, 20)));
    std::optional<Appearance> answer = Appearance::dark;
    // The lambda holds answer by reference, so assigning to the variable is enough to change the
    // reply at the next query. Its dark wins over the light palette; nullopt then hands the
    // decision back to that palette.
    MarkdownPlatform::setAppearanceSource([&answer] { return answer; });
    EXPECT_TRUE(MarkdownPlatform::isDarkAppearance());
    answer = std::nullopt;
    EXPECT_FALSE(MarkdownPlatform::isDarkAppearance());
}

TEST_F(AppearanceTest, DynamicColoursResolvePerAppearance) {
    const MarkdownColor label = MarkdownColor::labelColor();
    const QColor light = MarkdownPlatform::resolvedColor(label, Appearance::light);
    const QColor dark = MarkdownPlatform::resolvedColor(label, Appearance::dark);
    EXPECT_NE(light.rgba(), dark.rgba());
    EXPECT_EQ(light.spec(), QColor::Rgb);
    EXPECT_LT(light.lightnessF(), dark.lightnessF());
    // Not each named colour depends on the appearance: this gray has to be the same in both.
    EXPECT_EQ(MarkdownPlatform::resolvedColor(MarkdownColor::grayColor(), Appearance::light),
              MarkdownPlatform::resolvedColor(MarkdownColor::grayColor(), Appearance::dark));

    QApplication::setPalette(paletteWith(QColor(30, 30, 30), QColor(235, 235, 235)));
    // No appearance is passed here, so the colour is resolved for the current one, which the dark
    // palette has just set. The expected value names dark explicitly.
    const std::optional<MarkdownPlatform::RGB> rgb = MarkdownPlatform::rgb(MarkdownColor::systemBlueColor());
    ASSERT_TRUE(rgb.has_value());
    const QColor blue = MarkdownColor::systemBlueColor().resolved(Appearance::dark);
    EXPECT_NEAR(rgb->r, blue.redF(), 1e-6);
    EXPECT_NEAR(rgb->b, blue.blueF(), 1e-6);
    // A colour with no RGB form (none at all, here) gives none.
    EXPECT_FALSE(MarkdownPlatform::rgb(MarkdownColor()).has_value());
    // HSV colours are converted.
    EXPECT_TRUE(MarkdownPlatform::rgb(MarkdownColor(QColor::fromHsv(120, 255, 255))).has_value());
}

TEST(Fonts, NamesResolveToInstalledFontsOrTheSystemFont) {
    const QString systemFamily = MarkdownPlatform::systemFont(13).family();
    const QFont serif = MarkdownPlatform::font(QStringLiteral("system-serif"), 13);
    const QFont mono = MarkdownPlatform::font(QStringLiteral("system-mono"), 13);
    // The monospaced name asks for the desktop's fixed-pitch font. Whether Qt then
    // reports the face it matched as fixed pitch is that font's own metadata
    // (Noto Sans Mono's says it is not), so the request is what is checked.
    EXPECT_EQ(mono.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(mono.styleHint(), QFont::Monospace);
    EXPECT_TRUE(mono.fixedPitch());
    EXPECT_EQ(mono.weight(), QFont::Normal);
    // Compares the faces Qt really matched, not the names requested, so a serif request that fell
    // back to the system face would fail.
    EXPECT_NE(QFontInfo(serif).family(), QFontInfo(MarkdownPlatform::systemFont(13)).family());

    // Stops the test if the font is missing, since the rows about its name below would then fail
    // or pass for the wrong reason.
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("DejaVu Serif")))
        << "fonts-dejavu-core is part of set-up";
    // A family must be named exactly. With DejaVu Serif installed, the same name in lower case or
    // with a leading dot still gives the system font, as an unknown name does. The size asked for
    // is kept in the fallback too.
    const struct {
        const char* name;
        const char* family;  // nullptr: the system font's
    } cases[] = {
        {"system", nullptr},        {"system-rounded", nullptr}, {"System", nullptr},
        {".AppleSystemUIFont", nullptr}, {".DejaVu Serif", nullptr}, {"NoSuchFont", nullptr},
        {"dejavu serif", nullptr},  {"DejaVu Serif", "DejaVu Serif"}, {"", nullptr},
    };
    for (const auto& c : cases) {
        const QFont font = MarkdownPlatform::font(QString::fromUtf8(c.name), 13);
        EXPECT_EQ(font.family().toStdString(), c.family ? c.family : systemFamily.toStdString()) << c.name;
        EXPECT_DOUBLE_EQ(MarkdownPlatform::pointSize(font), 13) << c.name;
    }
}

TEST(Fonts, APointIsOneDeviceIndependentPixel) {
    // 13.5 and 0.1 have to come back unchanged, which QFont's pixel size alone could not do, as it
    // is a whole number.
    for (const double points : {9.0, 13.0, 13.5, 0.1}) {
        const QFont font = MarkdownPlatform::font(QStringLiteral("system"), points);
        EXPECT_DOUBLE_EQ(MarkdownPlatform::pointSize(font), points);
    }
    const QFont font = MarkdownPlatform::font(QStringLiteral("DejaVu Sans"), 20);
    // Twenty points must come out as about 20 pixels. Counted as typographic points at 96 dots per
    // inch they would be 20 * 96 / 72, nearly 27, well outside the tolerance.
    EXPECT_NEAR(QFontInfo(font).pixelSize(), 20, 1);
    // Comparisons with NaN are false, so this also shows that the NaN was not kept as the size.
    EXPECT_GT(MarkdownPlatform::pointSize(MarkdownPlatform::withPointSize(QFont(), std::nan(""))), 0);
}

TEST(Fonts, FaceNamesTellWeightsAndStylesApart) {
    QFont font(QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(MarkdownPlatform::fontName(font), QStringLiteral("DejaVu Sans"));
    // A regular face goes by its family alone. Weight and slant are then appended, bold as 700, so
    // that faces of one family get different names.
    font.setBold(true);
    font.setItalic(true);
    EXPECT_EQ(MarkdownPlatform::fontName(font), QStringLiteral("DejaVu Sans-W700-Italic"));
}

// Plays the host of a view: it keeps the questions it was asked and answers them with accept.
// Changes are counted apart from questions, so a test can tell an edit that was asked about from
// one that was made.
class RecordingDelegate : public TextViewDelegate {
public:
    bool shouldChangeText(EditableTextView&, TextRange range, const QString& replacement) override {
        asked.append({range, replacement});
        return accept;
    }
    void textDidChange(EditableTextView&) override { ++changes; }

    bool accept = true;
    QList<QPair<TextRange, QString>> asked;
    int changes = 0;
};

// Adds the optional tracking interface to the recording delegate. The view is handed it as an
// ordinary delegate, so the edit has to find the tracking side from there.
class TrackingDelegate : public RecordingDelegate, public ProgrammaticEditTracking {
public:
    bool shouldChangeText(EditableTextView& view, TextRange range, const QString& replacement) override {
        // The flag is down again by the time the edit returns, so its value during the question
        // has to be copied here.
        flagWhileAsked = flag;
        return RecordingDelegate::shouldChangeText(view, range, replacement);
    }
    bool isProgrammaticEdit() const override { return flag; }
    void setProgrammaticEdit(bool on) override { flag = on; }

    bool flag = false;
    bool flagWhileAsked = false;
};

TEST(ProgrammaticEdit, RefusedChangeLeavesTheTextAndClearsTheFlag) {
    EditableTextView view;
    view.setPlainText(QStringLiteral("hello world"));
    TrackingDelegate delegate;
    delegate.accept = false;
    // Delegate and spy are attached after the starting text is set, so the counts below belong to
    // the edit alone.
    view.setTextViewDelegate(&delegate);
    QSignalSpy announced(&view, &EditableTextView::textDidChange);
    performProgrammaticEdit(view, {0, 5}, QStringLiteral("HELLO"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hello world"));
    EXPECT_TRUE(delegate.flagWhileAsked);
    // The flag must come down on the refused path too, or later edits would pass for programmatic
    // ones.
    EXPECT_FALSE(delegate.flag);
    EXPECT_EQ(delegate.changes, 0);
    EXPECT_EQ(announced.count(), 0);
}

TEST(ProgrammaticEdit, AcceptedChangeIsOneUndoStep) {
    EditableTextView view;
    view.setPlainText(QStringLiteral("hello world"));
    TrackingDelegate delegate;
    view.setTextViewDelegate(&delegate);
    QSignalSpy announced(&view, &EditableTextView::textDidChange);
    performProgrammaticEdit(view, {6, 5}, QStringLiteral("there\nfriend"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hello there\nfriend"));
    EXPECT_FALSE(delegate.flag);
    EXPECT_EQ(delegate.changes, 1);
    EXPECT_EQ(announced.count(), 1);
    // One undo has to bring back the old word and take out the new text with its line break. Were
    // removal and insertion separate steps, hello and a space would be left.
    view.document()->undo();
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hello world"));
}

TEST(ProgrammaticEdit, OrdinaryDelegateSeesAnOrdinaryEdit) {
    EditableTextView view;
    view.setPlainText(QStringLiteral("abc"));
    RecordingDelegate delegate;
    view.setTextViewDelegate(&delegate);
    // An empty range at the end of the text is valid and inserts there.
    performProgrammaticEdit(view, {3, 0}, QStringLiteral("d"));
    ASSERT_EQ(delegate.asked.size(), 1);
    EXPECT_EQ(delegate.asked[0].first, (TextRange{3, 0}));
    EXPECT_EQ(delegate.asked[0].second, QStringLiteral("d"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("abcd"));
    // A range outside the text changes nothing and asks nobody.
    performProgrammaticEdit(view, {3, 5}, QStringLiteral("x"));
    // Neither range is clipped to fit. The text is abcd by now, so {3, 5} would end at 8, past its
    // length of 4, and {-1, 1} starts before it.
    performProgrammaticEdit(view, {-1, 1}, QStringLiteral("x"));
    EXPECT_EQ(delegate.asked.size(), 1);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("abcd"));
}

TEST(ProgrammaticEdit, ViewWithoutADelegateTakesTheEdit) {
    EditableTextView view;
    view.setPlainText(QStringLiteral("abc"));
    // With no delegate there is nobody to ask, so the edit goes ahead. The empty replacement makes
    // it a deletion of the b.
    performProgrammaticEdit(view, {1, 1}, QString());
    EXPECT_EQ(view.toPlainText(), QStringLiteral("ac"));
}

}  // namespace
