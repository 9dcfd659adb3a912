/*
 * Checks how deck text becomes a document, how slides are read and edited, how a theme name picks
 * a palette, and which picture files are opened. Most tests are tables of short JSON texts with
 * the expected result beside each, and SCOPED_TRACE names the row that failed. The document tests
 * go through the constructor, update and the slide edits, while the reader tests hand single slide
 * objects to static readers. The picture test alone touches the disk, in a temporary folder that
 * is removed when it ends.
 */
#include "OrvelBramil/Slides/QDFDocument.h"
#include "OrvelBramil/Slides/QDFThemeColors.h"
#include "OrvelBramil/Slides/SlideCanvas.h"
#include "OrvelBramil/WorkspaceTabs/NamedPictures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;

// Text that doesn't parse to an object gives an empty object here, so a typo in a test's JSON
// reads as a slide without members instead of stopping the test.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// As std::string, a mismatch is printed by gtest as readable text, and the value compares directly
// with the tables' C strings.
std::string str(const QString& s) { return s.toStdString(); }

// Blank text counts as an empty deck and gives no error. Text with content that isn't a JSON
// object gives the same root, but with an error.
TEST(DeckDocument, TextThatIsNotADeckGivesTheFallbackDeck) {
    const struct {
        const char* text;
        bool error;
    } cases[] = {
        {"", false}, {"  \n\t\n ", false}, {"[1,2]", true}, {"42", true}, {"{\"name\":", true},
        // Qt refuses an out-of-range number outright, so the whole text is no deck.
        {"{\"n\":1e400}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QDFDocument document(QString::fromUtf8(c.text));
        // The root is the same in both cases, so parseError and holdsFallback are what tells a
        // blank deck from a broken one.
        EXPECT_EQ(document.root(), QDFDocument::fallbackDeck());
        EXPECT_EQ(document.parseError().has_value(), c.error);
        EXPECT_EQ(document.holdsFallback(), c.error);
        if (c.error) {
            EXPECT_EQ(*document.parseError(), u"Invalid JSON \u2014 canvas shows the last valid structure."_s);
        }
    }
    // QJsonObject keeps its keys sorted, which is why design comes before name and slides in the
    // expected text.
    EXPECT_EQ(QString::fromUtf8(QJsonDocument(QDFDocument::fallbackDeck()).toJson(QJsonDocument::Compact)),
              uR"({"design":{"theme":"classic"},"name":"Untitled Deck","slides":[{"title":"Untitled Deck"}]})"_s);
}

// Blank text is treated differently here than in the constructor: once a document exists, an
// update to empty text is refused like broken JSON, and the last valid root stays.
TEST(DeckDocument, UpdateKeepsTheLastValidRootOnAnyTextThatIsNoDeck) {
    QDFDocument document(uR"({"name":"Q3","slides":[{"title":"One"}]})"_s);
    const QJsonObject valid = document.root();
    for (const QString& text : {u""_s, u"  \n"_s, u"[]"_s, uR"({"name":"Q3")"_s}) {
        EXPECT_FALSE(document.update(text));
        EXPECT_EQ(document.root(), valid);
        EXPECT_EQ(document.parseError(), QDFDocument::parseErrorMessage());
        // The root being shown came from text that parsed, so it isn't a fallback even while there
        // is a parse error.
        EXPECT_FALSE(document.holdsFallback());
    }
    // An empty object is a valid deck. It replaces the old root whole: the name Q3 and its one
    // slide are gone, and the name and theme read as their defaults.
    EXPECT_TRUE(document.update(u"{}"_s));
    EXPECT_FALSE(document.parseError());
    EXPECT_EQ(document.name(), u"Untitled Deck"_s);
    EXPECT_EQ(document.themeID(), u"classic"_s);
    EXPECT_TRUE(document.slides().isEmpty());
}

// A failed update doesn't clear the flag, so a file that was broken when it was opened can still
// be told from one with a valid root behind it. Only the text that parses ends the fallback.
TEST(DeckDocument, ABrokenFileStaysAFallbackUntilTextParses) {
    QDFDocument document(u"{\"slides\": ["_s);
    EXPECT_TRUE(document.holdsFallback());
    EXPECT_FALSE(document.update(u"still broken"_s));
    EXPECT_TRUE(document.holdsFallback());
    EXPECT_TRUE(document.update(u"{\"name\":\"Fixed\"}"_s));
    EXPECT_FALSE(document.holdsFallback());
}

// A member of the wrong type reads as its default, but an empty string is kept: a name of 7 gives
// Untitled Deck, a name of "" stays "". The theme may be a string or an object with an id, and
// comes back as written, with its case and spaces. One entry that isn't an object empties the
// whole slide list, so [{"title":"a"},3] counts 0 slides, not 1.
TEST(DeckDocument, DeckMembersReadLeniently) {
    const struct {
        const char* json;
        const char* name;
        const char* theme;
        int slides;
    } cases[] = {
        {R"({"name":""})", "", "classic", 0},
        {R"({"name":7,"design":"dark"})", "Untitled Deck", "classic", 0},
        {R"({"design":{"theme":{"id":"Dark"}}})", "Untitled Deck", "Dark", 0},
        {R"({"design":{"theme":" ocean "}})", "Untitled Deck", " ocean ", 0},
        {R"({"design":{"theme":""}})", "Untitled Deck", "", 0},
        {R"({"design":{"theme":{"id":3}}})", "Untitled Deck", "classic", 0},
        {R"({"slides":[{"title":"a"},3]})", "Untitled Deck", "classic", 0},
        {R"({"slides":{"title":"a"}})", "Untitled Deck", "classic", 0},
        {R"({"slides":[{},{}]})", "Untitled Deck", "classic", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const QDFDocument document(QString::fromUtf8(c.json));
        EXPECT_EQ(str(document.name()), c.name);
        EXPECT_EQ(str(document.themeID()), c.theme);
        EXPECT_EQ(document.slides().size(), c.slides);
    }
}

// The edits treat a bad index in two ways. An insertion position and a move's destination are
// clamped to the list, so 99 means the end and -5 the start. A slide that has to exist already
// (the source of a move, the one to replace or remove) must be in range, or the edit does nothing.
TEST(DeckDocument, SlideEditsClampOrIgnoreIndexes) {
    const QString three = uR"({"slides":[{"title":"A"},{"title":"B"},{"title":"C"}]})"_s;
    // The titles are single letters, so joining them shows the order of the slides as one short
    // string.
    const auto titles = [](const QDFDocument& d) {
        QString joined;
        for (const QJsonObject& slide : d.slides())
            joined += QDFDocument::title(slide);
        return str(joined);
    };
    const QJsonObject x{{"title"_L1, u"X"_s}};
    const struct {
        const char* what;
        std::function<void(QDFDocument&)> edit;
        const char* titles;
    } cases[] = {
        {"move 0 to 99", [](QDFDocument& d) { d.moveSlide(0, 99); }, "BCA"},
        {"move 2 to 0", [](QDFDocument& d) { d.moveSlide(2, 0); }, "CAB"},
        {"move -1", [](QDFDocument& d) { d.moveSlide(-1, 0); }, "ABC"},
        {"insert at -5", [&](QDFDocument& d) { d.insertSlide(x, -5); }, "XABC"},
        {"insert at 99", [&](QDFDocument& d) { d.insertSlide(x, 99); }, "ABCX"},
        {"replace at 3", [&](QDFDocument& d) { d.replaceSlide(3, x); }, "ABC"},
        {"replace at 1", [&](QDFDocument& d) { d.replaceSlide(1, x); }, "AXC"},
        {"remove at -1", [](QDFDocument& d) { d.removeSlide(-1); }, "ABC"},
        {"remove at 2", [](QDFDocument& d) { d.removeSlide(2); }, "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new document for each row, so that no edit builds on the one before it.
        QDFDocument document(three);
        c.edit(document);
        EXPECT_EQ(titles(document), c.titles);
    }
}

// The list reads as empty because of the 3, and the insertion starts from what the reader gives.
// So the slide titled a and the 3 are both dropped, and index 1 is clamped to 0. Members outside
// the slide list are left alone.
TEST(DeckDocument, InsertingIntoAListWithANonObjectReplacesIt) {
    QDFDocument document(uR"({"slides":[{"title":"a"},3],"extra":{"kept":true}})"_s);
    EXPECT_TRUE(document.slides().isEmpty());
    document.insertSlide(QJsonObject{{"title"_L1, u"New"_s}}, 1);
    EXPECT_EQ(document.root().value("slides"_L1).toArray(), (QJsonArray{QJsonObject{{"title"_L1, u"New"_s}}}));
    EXPECT_EQ(document.root().value("extra"_L1).toObject().value("kept"_L1), QJsonValue(true));
}

TEST(DeckDocument, SerialisedTextIsIndentedSortedAndKeepsUnknownMembers) {
    QDFDocument document(uR"({"z":1,"slides":[{"title":"T","chart":{"b":2,"a":1}}],"a":"/x"})"_s);
    const QString text = document.serialised();
    // Pins the four-space indent and that a slash is written as it is, not as an escaped one.
    EXPECT_TRUE(text.contains(u"\n    \"a\": \"/x\",\n"_s)) << str(text);
    EXPECT_LT(text.indexOf(u"\"a\""_s), text.indexOf(u"\"slides\""_s));
    EXPECT_LT(text.indexOf(u"\"slides\""_s), text.indexOf(u"\"z\""_s));
    // Reading the text back must give an equal root. This covers the chart member too, which the
    // slide readers don't draw but which must survive a save.
    EXPECT_EQ(QDFDocument(text).root(), document.root());
}

TEST(DeckDocument, NewDeckTemplateIsExact) {
    const QString text = QDFDocument::newDeckTemplate();
    // The size and the nine line breaks (ten lines, with none at the end) pin the template
    // exactly, so a change to its text has to change these numbers too.
    EXPECT_EQ(text.size(), 165);
    EXPECT_EQ(text.count(u'\n'), 9);
    EXPECT_FALSE(text.endsWith(u'\n'));
    const QDFDocument document(text);
    EXPECT_FALSE(document.parseError());
    EXPECT_EQ(document.name(), u"Untitled Deck"_s);
    ASSERT_EQ(document.slides().size(), 1);
    EXPECT_EQ(QDFDocument::subtitle(document.slides()[0]), u"Add your message"_s);
}

// Text may be a string, an object with a text member, or a list of such pieces joined together.
// Pieces of another shape are skipped: ["a",["b"],{"text":3},"c"] gives "ac". A list with nothing
// readable counts as no text, so an empty list gives the default title, while an empty string is
// kept as an empty title.
TEST(SlideReaders, TitleSubtitleAndBodyText) {
    const struct {
        const char* slide;
        const char* title;
        // No value means the slide has no subtitle; an empty string means it has one that is
        // blank.
        std::optional<const char*> subtitle;
    } cases[] = {
        {R"({})", "Untitled slide", std::nullopt},
        {R"({"title":""})", "", std::nullopt},
        {R"({"title":5})", "Untitled slide", std::nullopt},
        {R"({"title":[{"text":"Hello "},{"text":"world"}]})", "Hello world", std::nullopt},
        {R"({"title":["a",["b"],{"text":3},"c"]})", "ac", std::nullopt},
        {R"({"title":{"text":"Obj"},"subtitle":""})", "Obj", ""},
        {R"({"title":[],"subtitle":[{"x":1}]})", "Untitled slide", std::nullopt},
        {R"({"subtitle":{"text":"Sub"}})", "Untitled slide", "Sub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slide);
        const QJsonObject slide = object(c.slide);
        EXPECT_EQ(str(QDFDocument::title(slide)), c.title);
        const auto subtitle = QDFDocument::subtitle(slide);
        // Must be fatal: the comparison below dereferences both sides once the first is known to
        // hold a value.
        ASSERT_EQ(subtitle.has_value(), c.subtitle.has_value());
        if (subtitle) {
            EXPECT_EQ(str(*subtitle), *c.subtitle);
        }
    }
    // Values that can't hold text give no value rather than an empty string, which lets callers
    // fall back to a default.
    EXPECT_FALSE(QDFDocument::plainText(QJsonValue(QJsonValue::Undefined)));
    EXPECT_FALSE(QDFDocument::plainText(QJsonValue(QJsonValue::Null)));
    EXPECT_FALSE(QDFDocument::plainText(QJsonValue(true)));
}

// The bullets member wins only if it is a list of strings alone; one number in it and the whole
// list is passed over for items. So ["a",2] gives way to items, where the 3 is dropped and
// ["c",{"text":"d"}] becomes the one bullet "cd". Blank bullets are kept, and the third row's five
// unreadable items still leave two of them.
TEST(SlideReaders, BulletsPreferAStringListAndElseReadItems) {
    const struct {
        const char* slide;
        QStringList bullets;
    } cases[] = {
        {R"({"bullets":["a","","b"],"items":["x"]})", {u"a"_s, u""_s, u"b"_s}},
        {R"({"bullets":["a",2],"items":["a",{"text":"b"},3,["c",{"text":"d"}]]})", {u"a"_s, u"b"_s, u"cd"_s}},
        {R"({"items":[[],[3],{"text":7},{"x":"y"},null]})", {u""_s, u""_s}},
        {R"({"bullets":"a"})", {}},
        {R"({"items":{"text":"a"}})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slide);
        EXPECT_EQ(QDFDocument::bullets(object(c.slide)), c.bullets);
    }
}

TEST(SlideReaders, QuoteMetricCodeAndImage) {
    // An empty quote counts when it is a bare string, but not when it is the text of an object, as
    // the next check shows.
    EXPECT_EQ(QDFDocument::quote(object(R"({"quote":""})"))->text, u""_s);
    EXPECT_FALSE(QDFDocument::quote(object(R"({"quote":{"text":""}})")));
    EXPECT_FALSE(QDFDocument::quote(object(R"({"quote":3})")));
    const auto quote = QDFDocument::quote(object(R"({"quote":{"text":[{"text":"Be "},"bold"],"attribution":"Ada"}})"));
    ASSERT_TRUE(quote);
    EXPECT_EQ(quote->text, u"Be bold"_s);
    EXPECT_EQ(quote->attribution, u"Ada"_s);
    EXPECT_FALSE(QDFDocument::quote(object(R"({"quote":{"text":"x","attribution":1}})"))->attribution);

    // A metric needs a value; a label alone or a null value gives none. Numbers are written
    // without needless digits, so 42 reads as "42" and 2.5 as "2.5", and a string such as "99%" is
    // taken as it is.
    const auto metric = QDFDocument::metric(object(R"({"metric":{"value":42,"label":"users"}})"));
    ASSERT_TRUE(metric);
    EXPECT_EQ(metric->value, u"42"_s);
    EXPECT_EQ(metric->label, u"users"_s);
    EXPECT_EQ(QDFDocument::metric(object(R"({"metric":{"value":2.5}})"))->value, u"2.5"_s);
    EXPECT_EQ(QDFDocument::metric(object(R"({"metric":"99%"})"))->value, u"99%"_s);
    EXPECT_FALSE(QDFDocument::metric(object(R"({"metric":{"label":"only"}})")));
    EXPECT_FALSE(QDFDocument::metric(object(R"({"metric":{"value":null}})")));
    // Integers past 2^63 arrive as doubles from Qt's parser.
    EXPECT_EQ(QDFDocument::metric(object(R"({"metric":{"value":12345678901234567890}})"))->value,
              u"1.2345678901234567e+19"_s);

    // Members are tried in a fixed order, and one of the wrong type is passed over, not treated as
    // an end: a source of 1 falls through to text. The image path works the same way, with path
    // ahead of url and a numeric src skipped.
    EXPECT_EQ(QDFDocument::code(object(R"({"code":{"source":"a","text":"b"}})")), u"a"_s);
    EXPECT_EQ(QDFDocument::code(object(R"({"code":{"source":1,"text":"b"}})")), u"b"_s);
    EXPECT_FALSE(QDFDocument::code(object(R"({"code":["x"]})")));
    EXPECT_EQ(QDFDocument::imagePath(object(R"({"image":{"url":"u","path":"p"}})")), u"p"_s);
    EXPECT_EQ(QDFDocument::imagePath(object(R"({"image":{"src":3,"url":"u"}})")), u"u"_s);
    EXPECT_EQ(QDFDocument::imagePath(object(R"({"image":"a.png"})")), u"a.png"_s);
}

// The table's content may sit inside a data member, and a row may be a plain list or an object
// with cells. A cell gives its own text, or that of its value or text member, so 2 reads as "2"
// and {"value":5} as "5".
TEST(SlideReaders, TablesReadColumnsRowsAndCells) {
    const auto table = QDFDocument::table(object(
        R"({"table":{"data":{"columns":["Name",2],"rows":[["a",{"value":5}],{"cells":["b",{"text":"c"}]}]}}})"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->columns, (QStringList{u"Name"_s, u"2"_s}));
    ASSERT_EQ(table->rows.size(), 2);
    EXPECT_EQ(table->rows[0], (QStringList{u"a"_s, u"5"_s}));
    EXPECT_EQ(table->rows[1], (QStringList{u"b"_s, u"c"_s}));
    // Neither a columns member that isn't a list, with no rows beside it, nor a bare list of rows
    // makes a table.
    EXPECT_FALSE(QDFDocument::table(object(R"({"table":{"columns":"a"}})")));
    EXPECT_FALSE(QDFDocument::table(object(R"({"table":[["a"]]})")));
    // Rows keep their own length and unreadable ones aren't dropped: the second has three cells,
    // {"cells":3} becomes an empty row, and the count stays at four. Code that draws a table can't
    // assume that rows are as wide as the columns or as each other.
    const auto ragged = QDFDocument::table(object(R"({"table":{"rows":[["a"],["b","c","d"],{"cells":3},7]}})"));
    ASSERT_TRUE(ragged);
    EXPECT_TRUE(ragged->columns.isEmpty());
    EXPECT_EQ(ragged->rows.size(), 4);
    EXPECT_EQ(ragged->rows[1].size(), 3);
    EXPECT_TRUE(ragged->rows[2].isEmpty());
    // Inside a cell a boolean has text, unlike in plainText, and null is a blank cell.
    EXPECT_EQ(QDFDocument::cellText(QJsonValue(true)), u"true"_s);
    EXPECT_EQ(QDFDocument::cellText(QJsonValue(QJsonValue::Null)), u""_s);
}

// A key counts by being there, whatever its value, so the null chart is listed too.
TEST(SlideReaders, UnrenderedKeysFollowTheirOwnOrder) {
    EXPECT_EQ(QDFDocument::unrenderedKeys(object(R"({"video":1,"title":"t","chart":null})")),
              (QStringList{u"chart"_s, u"video"_s}));
    EXPECT_TRUE(QDFDocument::unrenderedKeys(object(R"({"title":"t"})")).isEmpty());
}

// Case is ignored but nothing else is forgiven: "DARK" finds the dark palette, while " dark" and
// "ocean " with their spaces fall back to the classic one, as does "cool horizon" without its
// hyphen.
TEST(ThemePalettes, IdsFindTheirFamilyAndEverythingElseIsClassic) {
    const QDFThemeColors light = QDFThemeColors::forTheme(u"classic"_s);
    const QDFThemeColors dark = QDFThemeColors::forTheme(u"dark"_s);
    const QDFThemeColors warm = QDFThemeColors::forTheme(u"warm"_s);
    const QDFThemeColors cool = QDFThemeColors::forTheme(u"ocean"_s);
    const struct {
        const char* id;
        const QDFThemeColors* palette;
    } cases[] = {
        {"Classic", &light}, {"clean", &light}, {"MINIMAL", &light}, {"DARK", &dark}, {"midnight", &dark},
        {"noir", &dark}, {"dark1", &dark}, {"Sand", &warm}, {"sunset", &warm}, {"cool-horizon", &cool},
        {"horizon", &cool}, {"Ocean", &cool}, {" dark", &light}, {"ocean ", &light}, {"cool horizon", &light},
        {"", &light}, {"unknown", &light},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(QDFThemeColors::forTheme(QString::fromUtf8(c.id)), *c.palette);
    }
    EXPECT_EQ(warm.surface, QColor::fromRgbF(1.0f, 0.98f, 0.95f));
    EXPECT_EQ(light.surface, QColor(Qt::white));
    EXPECT_EQ(cool.surface, QColor(Qt::white));
    // The two lightness values are compared instead of exact colours, so the dark shades may be
    // tuned as long as surfaces stand out from the background.
    EXPECT_GT(dark.surface.lightnessF(), dark.background.lightnessF());
    EXPECT_EQ(dark.accent, QColor::fromRgbF(0.40f, 0.68f, 1.00f));
}

// A deck's picture is read only from a regular file within the bound: a FIFO
// beside the deck (which a reader would wait on for good), a link to one, a
// device, a folder and a file past the bound are refused without being read.
TEST(SlidePictures, OnlyARegularFileWithinTheBoundIsRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    QImage red(4, 3, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(folder.filePath(u"red.png"_s), "PNG"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(u"pipe.png"_s)).constData(), 0600), 0);
    // The link has a plain name of its own, so the check has to look at what it leads to, not at
    // the link itself.
    ASSERT_TRUE(QFile::link(folder.filePath(u"pipe.png"_s), folder.filePath(u"link.png"_s)));
    ASSERT_TRUE(QDir().mkpath(folder.filePath(u"shelf.png"_s)));
    QFile huge(folder.filePath(u"huge.png"_s));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // Sets the length to one byte past the bound without writing that many bytes, so the refusal
    // has to come from the size of the file.
    ASSERT_TRUE(huge.resize(largestNamedPicture + 1));
    huge.close();
    const std::optional<QString> base = dir.path();
    const SlideCanvas::FoundPicture found = SlideCanvas::findPicture(u"red.png"_s, base, false);
    // Must be fatal, as the picture is dereferenced next and is there only for a loaded one.
    ASSERT_EQ(found.outcome, SlideCanvas::Picture::loaded);
    EXPECT_EQ(found.image->size(), red.size());
    // The device is named by an absolute path. It gives unreadable and not missing, which shows
    // that the path isn't looked up inside the deck's folder.
    for (const QString& source : {u"pipe.png"_s, u"link.png"_s, u"/dev/zero"_s, u"shelf.png"_s, u"huge.png"_s}) {
        SCOPED_TRACE(str(source));
        EXPECT_EQ(SlideCanvas::findPicture(source, base, false).outcome, SlideCanvas::Picture::unreadable);
    }
    // A name with nothing behind it is told apart from a file that is there but refused.
    EXPECT_EQ(SlideCanvas::findPicture(u"gone.png"_s, base, false).outcome, SlideCanvas::Picture::missing);
}

}  // namespace
}  // namespace orvel
