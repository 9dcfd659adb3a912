// A CSV keeps what the person had: the text in whatever encoding it came,
// and the form it was written in.
#include "SheetTestSupport.h"

#include "OrvelBramil/SpreadsheetTab/TextEncodingGuess.h"
#include "SheetCSV/TextConversion.h"

#include <iconv.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// The text in the encoding iconv names; empty when it cannot hold it.
QByteArray encoded(const QString& text, const char* encoding) {
    const QByteArray utf8 = text.toUtf8();
    const iconv_t converter = iconv_open(encoding, "UTF-8");
    // iconv_open() reports an encoding it does not know with the value -1, not with null.
    if (converter == reinterpret_cast<iconv_t>(-1))
        return {};
    // Four bytes for each UTF-8 byte, and some to spare, is more than the encodings used here
    // need, so the conversion does not stop for want of room.
    QByteArray out(utf8.size() * 4 + 16, '\0');
    // iconv() takes a pointer to non-const text but only reads from it, so the cast does not lead
    // to a write into the string.
    char* in = const_cast<char*>(utf8.constData());
    std::size_t inLeft = std::size_t(utf8.size());
    char* to = out.data();
    std::size_t outLeft = std::size_t(out.size());
    // iconv() moves both pointers on and counts both lengths down as it works, so afterwards they
    // tell how far it got.
    const std::size_t done = iconv(converter, &in, &inLeft, &to, &outLeft);
    iconv_close(converter);
    // Text that was only partly converted counts as a failure too, so a caller gets the whole text
    // or nothing.
    if (done == std::size_t(-1) || inLeft != 0)
        return {};
    // What is left of the room was not written, so the size less that remainder is the length of
    // the result.
    out.resize(out.size() - qsizetype(outLeft));
    return out;
}

// Two or more bytes that read as one UTF-8 character, which legacy
// encodings make of ordinary letters.
bool holdsUTF8LookingBytes(const QByteArray& bytes) {
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        // The first byte of a UTF-8 character tells its length: C2 to DF start two bytes, E0 to EF
        // three, F0 to F4 four. ASCII, continuation bytes and values that UTF-8 does not use give
        // 0 and are passed over.
        const int length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        // A character cut off by the end of the data does not count. This check also keeps the
        // loop below inside the array.
        if (length == 0 || at + length > bytes.size())
            continue;
        bool whole = true;
        // Every further byte must have 10 as its top two bits.
        for (int k = 1; k < length; ++k)
            whole = whole && (static_cast<unsigned char>(bytes[at + k]) & 0xC0) == 0x80;
        const QByteArray piece = bytes.mid(at, length);
        // The bit patterns alone let through forms UTF-8 forbids: E0 80 80 fits them, but decodes
        // to replacement characters and does not come back the same. A true find is "Ã©" in
        // Windows-1252, bytes C3 A9, which read as "é".
        if (whole && QString::fromUtf8(piece).toUtf8() == piece)
            return true;
    }
    return false;
}

// Real words in the encodings a spreadsheet program writes by habit, each
// holding bytes that look like UTF-8, opened under an ordinary Unicode
// locale and under the language's own, edited in one cell and saved: the
// tab names the encoding it shows, and the file comes back byte for byte
// but for the edited cell.
TEST_F(SheetBufferTest, LegacyTextOpensInItsEncodingAndSavesByteForByte) {
    // One file and one edit. `text` is the file before and `edited` the whole file after; `row`
    // and `column` count from 1 with the header line as row 1. In russian.csv, row 3, column 2
    // turns "Казань" into "Орёл".
    struct Case {
        const char* name;
        // Used by the test alone to make the bytes. The buffer is not told it and has to find the
        // encoding from the content.
        const char* iconvName;
        const char* locale;
        QString text;
        int row, column;
        QString typed;
        QString edited;
        // The name that the buffer's notice must contain, in the words shown to the person.
        QString encodingShown;
    };
    const Case cases[] = {
        {"russian.csv", "WINDOWS-1251", "C.UTF-8",
         QString::fromUtf8("имя;город;сумма\r\nИван;Москва;1,5\r\nПётр;Казань;2,25\r\n"), 3, 2,
         QString::fromUtf8("Орёл"), QString::fromUtf8("имя;город;сумма\r\nИван;Москва;1,5\r\nПётр;Орёл;2,25\r\n"),
         QStringLiteral("Cyrillic (Windows)")},
        {"russian-ru.csv", "WINDOWS-1251", "ru_RU.UTF-8",
         QString::fromUtf8("имя;город;сумма\r\nИван;Москва;1,5\r\nПётр;Казань;2,25\r\n"), 2, 1,
         QString::fromUtf8("Семён"), QString::fromUtf8("имя;город;сумма\r\nСемён;Москва;1,5\r\nПётр;Казань;2,25\r\n"),
         QStringLiteral("Cyrillic (Windows)")},
        {"ukrainian.csv", "WINDOWS-1251", "C.UTF-8",
         QString::fromUtf8("Назва;Кількість\r\nОАО «Рассвет»;12\r\nЇжак;3\r\n"), 3, 2, QStringLiteral("4"),
         QString::fromUtf8("Назва;Кількість\r\nОАО «Рассвет»;12\r\nЇжак;4\r\n"), QStringLiteral("Cyrillic (Windows)")},
        {"czech.csv", "WINDOWS-1250", "C.UTF-8", QString::fromUtf8("Jméno;Město\r\nMěšťan;Brno\r\nGĘŚLĄ;Łódź\r\n"), 2,
         2, QString::fromUtf8("Plzeň"), QString::fromUtf8("Jméno;Město\r\nMěšťan;Plzeň\r\nGĘŚLĄ;Łódź\r\n"),
         QStringLiteral("Central European (Windows Latin 2)")},
        {"polish.csv", "WINDOWS-1250", "pl_PL.UTF-8",
         QString::fromUtf8("Nazwa;Ilość\r\nZażółć gęślą jaźń;2\r\nGĘŚLĄ;Łódź\r\n"), 2, 2, QStringLiteral("7"),
         QString::fromUtf8("Nazwa;Ilość\r\nZażółć gęślą jaźń;7\r\nGĘŚLĄ;Łódź\r\n"),
         QStringLiteral("Central European (Windows Latin 2)")},
        {"koi8.csv", "KOI8-R", "C.UTF-8", QString::fromUtf8("имя;город\r\nАлёна;Москва\r\nещё всё;Тверь\r\n"), 3, 2,
         QString::fromUtf8("Орёл"), QString::fromUtf8("имя;город\r\nАлёна;Москва\r\nещё всё;Орёл\r\n"),
         QStringLiteral("Cyrillic (KOI8-R)")},
        {"koi8-ru.csv", "KOI8-R", "ru_RU.UTF-8", QString::fromUtf8("имя;город\r\nАлёна;Москва\r\nещё всё;Тверь\r\n"), 2,
         1, QString::fromUtf8("Пётр"), QString::fromUtf8("имя;город\r\nПётр;Москва\r\nещё всё;Тверь\r\n"),
         QStringLiteral("Cyrillic (KOI8-R)")},
        {"greek.csv", "ISO-8859-7", "C.UTF-8",
         QString::fromUtf8("Όνομα;Τάξη\r\nΓιώργος;Γ’ Λυκείου\r\nΕλένη;«Αθηνά»\r\n"), 3, 1, QString::fromUtf8("Άννα"),
         QString::fromUtf8("Όνομα;Τάξη\r\nΓιώργος;Γ’ Λυκείου\r\nΆννα;«Αθηνά»\r\n"), QStringLiteral("Greek (ISO 8859-7)")},
        {"greek-windows.csv", "WINDOWS-1253", "el_GR.UTF-8", QString::fromUtf8("Πόλη;«Τιμή»\r\nΆρτα;5 €\r\nΒόλος;«7 €»\r\n"),
         2, 2, QString::fromUtf8("6 €"), QString::fromUtf8("Πόλη;«Τιμή»\r\nΆρτα;6 €\r\nΒόλος;«7 €»\r\n"),
         QStringLiteral("Greek (Windows)")},
        {"french.csv", "WINDOWS-1252", "C.UTF-8",
         QString::fromUtf8("Nom;Plat\r\nRÉSUMÉ…;«CAFÉ»\r\nMüller;Crème brûlée\r\n"), 3, 2, QString::fromUtf8("Noël €"),
         QString::fromUtf8("Nom;Plat\r\nRÉSUMÉ…;«CAFÉ»\r\nMüller;Noël €\r\n"), QStringLiteral("Western (Windows Latin 1)")},
        // ISO 8859-2, which the detector takes for its Windows sibling:
        // "ś" (B6) sits inside a word, where the sibling's "¶" would not.
        {"polish-iso.csv", "ISO-8859-2", "C.UTF-8",
         QString::fromUtf8("Imię;Miasto\r\nJędrzej Kozłowski;Częstochowa\r\nBożena Wiśniewska;Białystok\r\nPÓŁNOC;Łódź\r\n"),
         4, 2, QString::fromUtf8("Świnoujście"),
         QString::fromUtf8("Imię;Miasto\r\nJędrzej Kozłowski;Częstochowa\r\nBożena Wiśniewska;Białystok\r\nPÓŁNOC;Świnoujście\r\n"),
         QStringLiteral("Central European (ISO Latin 2)")},
        // East Asian text reads as itself under any locale, its own or not,
        // and a typed word of its script is saved in its encoding.
        {"japanese.csv", "SHIFT_JIS", "en_US.UTF-8",
         QString::fromUtf8("名前,都市\r\n山田太郎,東京\r\n鈴木花子,大阪\r\n"), 3, 2, QString::fromUtf8("京都"),
         QString::fromUtf8("名前,都市\r\n山田太郎,東京\r\n鈴木花子,京都\r\n"), QStringLiteral("Japanese (Shift JIS)")},
        {"japanese-c.csv", "SHIFT_JIS", "C", QString::fromUtf8("名前,都市\r\n山田太郎,東京\r\n鈴木花子,大阪\r\n"), 2,
         1, QString::fromUtf8("佐藤一郎"), QString::fromUtf8("名前,都市\r\n佐藤一郎,東京\r\n鈴木花子,大阪\r\n"),
         QStringLiteral("Japanese (Shift JIS)")},
        {"japanese-ja.csv", "SHIFT_JIS", "ja_JP.UTF-8",
         QString::fromUtf8("名前,都市\r\n山田太郎,東京\r\n鈴木花子,大阪\r\n"), 3, 2, QString::fromUtf8("京都"),
         QString::fromUtf8("名前,都市\r\n山田太郎,東京\r\n鈴木花子,京都\r\n"), QStringLiteral("Japanese (Shift JIS)")},
        {"japanese-euc.csv", "EUC-JP", "ru_RU.UTF-8",
         QString::fromUtf8("名前,都市\r\n山田太郎,東京\r\n鈴木花子,大阪\r\n"), 3, 2, QString::fromUtf8("京都"),
         QString::fromUtf8("名前,都市\r\n山田太郎,東京\r\n鈴木花子,京都\r\n"), QStringLiteral("Japanese (EUC)")},
        {"japanese-euc-ja.csv", "EUC-JP", "ja_JP.UTF-8",
         QString::fromUtf8("名前,都市\r\n山田太郎,東京\r\n鈴木花子,大阪\r\n"), 2, 2, QString::fromUtf8("横浜"),
         QString::fromUtf8("名前,都市\r\n山田太郎,横浜\r\n鈴木花子,大阪\r\n"), QStringLiteral("Japanese (EUC)")},
        {"chinese.csv", "GB18030", "ru_RU.UTF-8", QString::fromUtf8("姓名,城市\r\n张伟,北京\r\n王芳,上海\r\n"), 3, 2,
         QString::fromUtf8("广州"), QString::fromUtf8("姓名,城市\r\n张伟,北京\r\n王芳,广州\r\n"),
         QStringLiteral("Chinese (GB 18030)")},
        {"chinese-zh.csv", "GB18030", "zh_CN.UTF-8", QString::fromUtf8("姓名,城市\r\n张伟,北京\r\n王芳,上海\r\n"), 2,
         1, QString::fromUtf8("李娜"), QString::fromUtf8("姓名,城市\r\n李娜,北京\r\n王芳,上海\r\n"),
         QStringLiteral("Chinese (GB 18030)")},
        {"taiwanese.csv", "BIG5", "de_DE.UTF-8", QString::fromUtf8("姓名,城市\r\n陳志明,臺北\r\n林美玲,高雄\r\n"), 3,
         2, QString::fromUtf8("臺中"), QString::fromUtf8("姓名,城市\r\n陳志明,臺北\r\n林美玲,臺中\r\n"),
         QStringLiteral("Traditional Chinese (Big 5)")},
        {"taiwanese-zh.csv", "BIG5", "zh_TW.UTF-8", QString::fromUtf8("姓名,城市\r\n陳志明,臺北\r\n林美玲,高雄\r\n"),
         2, 2, QString::fromUtf8("臺南"), QString::fromUtf8("姓名,城市\r\n陳志明,臺南\r\n林美玲,高雄\r\n"),
         QStringLiteral("Traditional Chinese (Big 5)")},
        {"korean.csv", "EUC-KR", "en_US.UTF-8", QString::fromUtf8("이름,도시\r\n김철수,서울\r\n이영희,부산\r\n"), 3, 2,
         QString::fromUtf8("대구"), QString::fromUtf8("이름,도시\r\n김철수,서울\r\n이영희,대구\r\n"),
         QStringLiteral("Korean (EUC)")},
        {"korean-ko.csv", "EUC-KR", "ko_KR.UTF-8", QString::fromUtf8("이름,도시\r\n김철수,서울\r\n이영희,부산\r\n"), 2,
         1, QString::fromUtf8("박민수"), QString::fromUtf8("이름,도시\r\n박민수,서울\r\n이영희,부산\r\n"),
         QStringLiteral("Korean (EUC)")},
        // UTF-8 with one byte of another encoding in it: shown as the
        // Western text its bytes make, and every byte kept.
        {"mixed.csv", "WINDOWS-1252", "C.UTF-8", QString::fromUtf8("cafÃ©,ville\r\nnaïve,x\r\n"), 2, 2,
         QStringLiteral("y"), QString::fromUtf8("cafÃ©,ville\r\nnaïve,y\r\n"), QStringLiteral("Western (Windows Latin 1)")},
    };
    // Lives for the whole test, because the loop sets LC_ALL anew for every case.
    const KeptLocale kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the buffer is made, so the whole of opening and guessing runs under this
        // locale. LC_ALL takes precedence over LANG and the other locale variables.
        qputenv("LC_ALL", c.locale);
        const QByteArray bytes = encoded(c.text, c.iconvName);
        // Empty means that iconv lacks the encoding or that it cannot hold the case's text, so the
        // case itself could not be tested.
        ASSERT_FALSE(bytes.isEmpty());
        // These two checks keep the cases hard enough: part of the bytes must look like UTF-8, yet
        // the whole must not be valid. In invalid text the decoder puts replacement characters, so
        // encoding it again gives other bytes.
        ASSERT_TRUE(holdsUTF8LookingBytes(bytes)) << "the words must hold bytes that look like UTF-8";
        ASSERT_FALSE(QString::fromUtf8(bytes).toUtf8() == bytes) << "the text must not be UTF-8";
        const QString path = pathOf(QString::fromLatin1(c.name));
        writeBytes(path, bytes);
        auto buffer = makeBuffer();
        openAndWait(*buffer, path);
        // The message is built only when the check fails, and then there is an error to read.
        ASSERT_EQ(buffer->loadError(), std::nullopt) << buffer->loadError()->toStdString();
        // A legacy encoding is a guess, so the person must be told which one was taken.
        ASSERT_TRUE(buffer->notice());
        EXPECT_TRUE(buffer->notice()->contains(c.encodingShown)) << buffer->notice()->toStdString();
        // The cells show the words themselves.
        const QStringList lines = c.text.split(QStringLiteral("\r\n"));
        // The header line shows which delimiter the case uses; cells count from 1 and the split
        // lists from 0, hence the "- 1" below.
        const QChar delimiter = lines[0].contains(u';') ? u';' : u',';
        for (int row = 1; row < int(lines.size()); ++row) {
            const QStringList fields = lines[row - 1].split(delimiter);
            for (int column = 1; column <= int(fields.size()); ++column)
                EXPECT_EQ(buffer->displayText(row, column), QString(fields[column - 1]).remove(u'"'))
                    << "row " << row << ", column " << column;
        }
        // The typed text must fit the file's encoding, or the save below would be refused.
        buffer->setCellText(c.row, c.column, c.typed);
        ASSERT_EQ(buffer->save(), std::nullopt);
        // Compared as hex, so a failure shows the bytes that differ instead of unreadable text.
        // Only the edited cell may change: line ends, delimiters and the other words come back as
        // they were.
        EXPECT_EQ(readBytes(path).toHex(' '), encoded(c.edited, c.iconvName).toHex(' '));
    }
}

// A European text whose accented letters pair up into characters of an
// East Asian encoding, which the detector names when it has few words to
// go by (a column repeating one name): not read in it, whatever the locale.
TEST(LegacyEncodings, EuropeanWordsAreNotReadAsEastAsianText) {
    // One word, the encoding its file is written in, and the locale under which the encoding is
    // guessed.
    struct Case {
        const char* word;
        const char* iconvName;
        const char* locale;
    };
    // "Ángel" in Windows-1252 starts with the bytes C1 6E. GB 18030 and Big 5 both accept them as
    // one two-byte character, so "Án" could be read as a single ideograph.
    const Case cases[] = {
        {"Ángel", "WINDOWS-1252", "en_US.UTF-8"},   {"Ángel", "WINDOWS-1252", "ru_RU.UTF-8"},
        {"Kozłowski", "ISO-8859-2", "C.UTF-8"}, {"Zażółć", "WINDOWS-1250", "pl_PL.UTF-8"},
        {"ilość", "ISO-8859-2", "de_DE.UTF-8"},
    };
    const KeptLocale kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + c.locale);
        qputenv("LC_ALL", c.locale);
        QString text;
        // Ten rows, from "1;Ángel" to "10;Ángel": plenty of bytes but a single word, which gives
        // the detector little to tell encodings apart by.
        for (int row = 1; row <= 10; ++row)
            text += QStringLiteral("%1;%2\r\n").arg(row).arg(QString::fromUtf8(c.word));
        const QByteArray bytes = encoded(text, c.iconvName);
        ASSERT_FALSE(bytes.isEmpty());
        // The result is a list of encodings in the order to try them. Only the first is decoded
        // here, so the right one standing further down does not help.
        const std::vector<razad::TextEncoding> order = legacyEncodingsToTry(bytes);
        ASSERT_FALSE(order.empty());
        const QString shown = QString::fromStdString(razad::csvtext::decode(order.front(),
            razad::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()))).value_or(""));
        // A failed decode gives empty text, and that would pass the loop below without a single
        // letter looked at. This check catches it, and also shows that the digits and the
        // delimiter came through.
        EXPECT_TRUE(shown.contains(QStringLiteral("1;"))) << shown.toStdString();
        // The accented Latin letters of these words lie well below U+2000, as with "ł" at U+0142.
        // Kana, ideographs and Hangul syllables lie above it, so one of them gives a wrong reading
        // away.
        for (const QChar letter : shown)
            EXPECT_LT(letter.unicode(), 0x2000) << "read as " << razad::encodingName(order.front()) << ": "
                                                << shown.left(40).toStdString();
    }
}

// A "sep=" first line, which tells a spreadsheet program in a locale of
// another delimiter what this file's is, and the file's quoting (every
// field, or only those that need it) stay as they were on save.
TEST_F(SheetBufferTest, ACsvKeepsItsSeparatorLineAndItsQuoting) {
    // `bytes` is the file as found and `saved` the file expected after one cell is typed over.
    // Both are whole files, so line ends and byte order marks are compared too.
    struct Case {
        const char* name;
        QByteArray bytes;
        int row, column;
        QString typed;
        QByteArray saved;
    };
    // The "sep=" line is not a row of the sheet: in sep.csv row 2 is "x;1,5". Where every field
    // was quoted, new text and empty fields are quoted as well. In as-needed.csv "b,c" keeps its
    // quotes for the comma it holds, while "f g" gets none. A file quoted only in part, as in
    // unquoted-first.csv, is saved with just the quotes it needs, so "b" and "d" lose theirs.
    const Case cases[] = {
        {"sep.csv", "sep=;\r\nname;value\r\nx;1,5\r\n", 2, 1, QStringLiteral("y"), "sep=;\r\nname;value\r\ny;1,5\r\n"},
        {"sep-marked.csv", "\xEF\xBB\xBFsep=,\nname,value\nx,1\n", 2, 2, QStringLiteral("2"),
         "\xEF\xBB\xBFsep=,\nname,value\nx,2\n"},
        {"quoted.csv", "\"name\",\"value\"\r\n\"x\",\"1\"\r\n", 2, 2, QStringLiteral("2"),
         "\"name\",\"value\"\r\n\"x\",\"2\"\r\n"},
        {"quoted-empty.csv", "\"a\",\"\",\"c\"\r\n\"d\",\"e\",\"\"\r\n", 1, 1, QStringLiteral("z"),
         "\"z\",\"\",\"c\"\r\n\"d\",\"e\",\"\"\r\n"},
        {"quoted-doubled.csv", "\"say \"\"hi\"\"\",\"x\"\r\n", 1, 2, QStringLiteral("y"),
         "\"say \"\"hi\"\"\",\"y\"\r\n"},
        {"quoted.tsv", "\"a\"\t\"b\"\n", 1, 2, QStringLiteral("c d"), "\"a\"\t\"c d\"\n"},
        {"quoted-latin.csv", "sep=;\r\n\"nom\";\"prix\"\r\n\"caf\xE9\";\"2,5\"\r\n", 2, 2, QStringLiteral("3,5"),
         "sep=;\r\n\"nom\";\"prix\"\r\n\"caf\xE9\";\"3,5\"\r\n"},
        {"as-needed.csv", "a,\"b,c\"\r\nd,e\r\n", 2, 2, QStringLiteral("f g"), "a,\"b,c\"\r\nd,f g\r\n"},
        {"unquoted-first.csv", "a,\"b\"\r\n\"c\",\"d\"\r\n", 2, 1, QStringLiteral("e"), "a,b\r\ne,d\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = pathOf(QString::fromLatin1(c.name));
        writeBytes(path, c.bytes);
        auto buffer = makeBuffer();
        openAndWait(*buffer, path);
        ASSERT_EQ(buffer->loadError(), std::nullopt) << buffer->loadError()->toStdString();
        // One edit is enough to have the file written out again, so the untouched cells show
        // whether its form was kept.
        buffer->setCellText(c.row, c.column, c.typed);
        ASSERT_EQ(buffer->save(), std::nullopt);
        EXPECT_EQ(readBytes(path), c.saved);
    }
}

// A character the file's encoding cannot hold is named, with its cell, and
// nothing is written until the person chooses UTF-8, which keeps the rest
// of the file's form.
TEST_F(SheetBufferTest, ACharacterTheEncodingLacksIsNamedAndUTF8IsOffered) {
    const QString path = pathOf(QStringLiteral("latin.csv"));
    // E9 and F6 are "é" and "ö" in Windows-1252. Neither is valid UTF-8 where it stands, so the
    // file cannot be taken for UTF-8.
    const QByteArray original("sep=;\r\n\"nom\";\"ville\"\r\n\"caf\xE9\";\"K\xF6ln\"\r\n");
    writeBytes(path, original);
    auto buffer = makeBuffer();
    openAndWait(*buffer, path);
    ASSERT_EQ(buffer->loadError(), std::nullopt) << buffer->loadError()->toStdString();
    // C2 is filled before C1, yet the message below names C1 and counts C2 as the other cell: it
    // goes by the place in the sheet, not by the order of typing.
    buffer->setCellText(2, 3, QString::fromUtf8("Пётр €"));
    buffer->setCellText(1, 3, QString::fromUtf8("Ёж"));

    // The returned text is the message itself, and the buffer keeps the same text as its refusal.
    const std::optional<QString> refused = buffer->save();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(buffer->refusedForEncoding());
    EXPECT_EQ(buffer->encodingRefusal(), refused);
    // Every character that does not fit must be listed, from both cells, and "ё" and "Ё" count as
    // two. The file, its encoding and the way out are named as well.
    for (const char* named : {"latin.csv", "Western (Windows Latin 1)", "“П”", "“ё”", "“т”", "“р”", "“Ё”", "“ж”",
                              "C1 and 1 other cell", "UTF-8"})
        EXPECT_TRUE(refused->contains(QString::fromUtf8(named))) << named << " in " << refused->toStdString();
    // Windows-1252 has a place for the euro sign, at 80, so only the Cyrillic letters of that cell
    // are to blame.
    EXPECT_FALSE(refused->contains(QString::fromUtf8("“€”"))) << "the encoding holds the euro sign";
    // The refusal must come before the file is touched, since half a save would cost the person
    // the original.
    EXPECT_EQ(readBytes(path), original) << "nothing was written";
    // The edits are still unsaved, so the buffer must go on saying so.
    EXPECT_TRUE(buffer->isDirty());

    // An edit withdraws the offer; the next save makes it again.
    buffer->setCellText(3, 1, QStringLiteral("x"));
    EXPECT_FALSE(buffer->refusedForEncoding());
    ASSERT_TRUE(buffer->save());
    ASSERT_TRUE(buffer->refusedForEncoding());

    // Saves the same edits in the other encoding; none of them had to be undone for it.
    ASSERT_EQ(buffer->saveAsUTF8(), std::nullopt);
    EXPECT_FALSE(buffer->refusedForEncoding());
    // The separator line, the quotes round every field and the line ends stay, and no byte order
    // mark is added. The sheet is now three columns wide, so the row that holds only "x" is filled
    // up with two quoted empty fields.
    EXPECT_EQ(readBytes(path), QString::fromUtf8("sep=;\r\n\"nom\";\"ville\";\"Ёж\"\r\n\"café\";\"Köln\";\"Пётр €\"\r\n"
                                                 "\"x\";\"\";\"\"\r\n")
                                   .toUtf8());
    EXPECT_FALSE(buffer->isDirty());
    EXPECT_EQ(buffer->notice(), std::nullopt) << "the text is UTF-8 now, no longer a guess";
    // And stays so.
    buffer->setCellText(3, 2, QString::fromUtf8("ж"));
    // An ordinary save now takes a Cyrillic letter, so the choice of UTF-8 holds for later saves
    // and not just for the one that made it.
    ASSERT_EQ(buffer->save(), std::nullopt);
    // Only the last row is compared, with the new letter in its middle field.
    EXPECT_TRUE(readBytes(path).endsWith(QString::fromUtf8("\"x\";\"ж\";\"\"\r\n").toUtf8()));
}

}  // namespace
