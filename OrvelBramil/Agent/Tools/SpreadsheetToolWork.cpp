#include "OrvelBramil/Agent/Tools/SpreadsheetToolWork.h"

#include "OrvelBramil/Agent/Tools/DocumentTabs.h"
#include "OrvelBramil/Agent/Tools/WorkspaceToolWork.h"
#include "OrvelBramil/Conversation/ToolOutcome.h"
#include "OrvelBramil/Foundation/AnswerCap.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include "RazadUved/Sheet/Workbook.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace orvel::sheettools {

using namespace Qt::StringLiterals;

namespace {

QJsonObject error(const QString& text) { return ToolOutcome::failure(text); }
const QString kUnknownTab = u"Unknown Sheets tab."_s;

constexpr std::int64_t kDefaultRows = 40;
constexpr std::int64_t kDefaultColumns = 10;
// The most characters of sheet names an answer lists.
constexpr qsizetype kNamesCap = 4000;
// The most keys a refusal or an answer names one by one.
constexpr qsizetype kListedKeys = 20;

std::optional<QString> notReady(const SpreadsheetBuffer& buffer) {
    return documenttabs::notReady(buffer, u"Sheet is still loading."_s);
}

QString toText(const std::string& text) { return QString::fromStdString(text); }

// The index of the sheet named `name`, letter case ignored.
std::optional<std::int64_t> sheetIndex(const SpreadsheetBuffer& buffer, const QString& name) {
    const std::vector<std::string> names = buffer.workbook().sheetNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (toText(names[i]).compare(name, Qt::CaseInsensitive) == 0)
            return std::int64_t(i);
    }
    return std::nullopt;
}

// The sheet names in workbook order, as many as kNamesCap characters hold;
// `cut` tells whether some were left out.
QStringList listedSheetNames(const SpreadsheetBuffer& buffer, bool* cut) {
    QStringList listed;
    qsizetype characters = 0;
    *cut = false;
    for (const std::string& name : buffer.workbook().sheetNames()) {
        const QString text = toText(name);
        characters += text.size() + 2;  // and the ", " or quotes around it
        if (characters > kNamesCap) {
            *cut = true;
            break;
        }
        listed.append(text);
    }
    return listed;
}

QString unknownSheet(const SpreadsheetBuffer& buffer, const QString& name, const QString& consequence) {
    bool cut = false;
    const QStringList names = listedSheetNames(buffer, &cut);
    const qsizetype more = qsizetype(buffer.workbook().sheets.size()) - names.size();
    return u"No sheet is named \u201C"_s + name + u"\u201D"_s + consequence + u". The sheets are: "_s +
           names.join(u", "_s) + (cut ? u", and %1 more."_s.arg(more) : u"."_s);
}

// The first keys of a list, and how many more there are.
QString listedKeys(const QStringList& keys) {
    QString listed = keys.mid(0, kListedKeys).join(u", "_s);
    if (keys.size() > kListedKeys)
        listed += u", and %1 more"_s.arg(keys.size() - kListedKeys);
    return listed;
}

// How a piece of a range or a cell key reads: `position` is set for an
// address inside the 64-bit range at row 1 or below; `addressForm` tells
// letters A to Z and ASCII digits ("$" anywhere), both runs present.
struct AddressRead {
    bool addressForm = false;
    std::optional<CellPosition> position;
};

AddressRead readAddress(const QString& text) {
    const QString upper = text.trimmed().toUpper();
    std::int64_t column = 0;
    std::int64_t row = 0;
    bool hasLetters = false;
    bool hasDigits = false;
    bool overflow = false;
    for (const QChar c : upper) {
        if (c == u'$')
            continue;
        if (c >= u'A' && c <= u'Z') {
            hasLetters = true;
            overflow = overflow || __builtin_mul_overflow(column, std::int64_t(26), &column) ||
                       __builtin_add_overflow(column, std::int64_t(c.unicode() - u'A' + 1), &column);
        } else if (c >= u'0' && c <= u'9') {
            hasDigits = true;
            overflow = overflow || __builtin_mul_overflow(row, std::int64_t(10), &row) ||
                       __builtin_add_overflow(row, std::int64_t(c.unicode() - u'0'), &row);
        } else {
            return {};
        }
    }
    if (!hasLetters || !hasDigits)
        return {};
    if (overflow || row < 1)
        return {true, std::nullopt};
    return {true, CellPosition{row, column}};
}

bool insideGrid(const CellPosition& at) {
    return at.row <= SpreadsheetBuffer::kMaxRow && at.column <= SpreadsheetBuffer::kMaxColumn;
}

QString windowText(const CellWindow& window) {
    return a1AddressText(window.firstRow, window.firstColumn) + u':' + a1AddressText(window.lastRow, window.lastColumn);
}

// The cell keys that are no cell of the grid, and the updates of the others.
struct ParsedCells {
    std::vector<SpreadsheetBuffer::CellUpdate> updates;
    QStringList invalid;
};

ParsedCells parseCells(const QJsonObject& cells) {
    ParsedCells parsed;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const std::optional<CellPosition> at = parseA1Address(it.key());
        if (!at || !insideGrid(*at)) {
            parsed.invalid.append(it.key());
            continue;
        }
        parsed.updates.push_back({at->row, at->column, it.value().toString()});
    }
    return parsed;
}

}  // namespace

std::optional<CellPosition> parseA1Address(const QString& text) { return readAddress(text).position; }

std::optional<CellWindow> parseA1Range(const std::optional<QString>& text, std::int64_t rows, std::int64_t columns) {
    const CellWindow fallback{1, 1, std::max<std::int64_t>(rows, 1), std::max<std::int64_t>(columns, 1)};
    if (!text || text->isEmpty())
        return fallback;
    const QStringList pieces = text->split(u':', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return fallback;
    const AddressRead start = readAddress(pieces[0]);
    const AddressRead end = pieces.size() > 1 ? readAddress(pieces[1]) : AddressRead{};
    // An address past the grid, or past any number, names no cell: reading
    // around it would answer for cells that were not asked for.
    for (const AddressRead& piece : {start, end}) {
        if (piece.addressForm && (!piece.position || !insideGrid(*piece.position)))
            return std::nullopt;
    }
    if (!start.position)
        return fallback;
    const CellPosition last = end.position.value_or(*start.position);
    return CellWindow{std::min(start.position->row, last.row), std::min(start.position->column, last.column),
                      std::max(start.position->row, last.row), std::max(start.position->column, last.column)};
}

QString a1AddressText(std::int64_t row, std::int64_t column) {
    QString letters;
    while (column > 0) {
        letters.prepend(QChar(u'A' + char16_t((column - 1) % 26)));
        column = (column - 1) / 26;
    }
    return letters + QString::number(row);
}

QJsonObject readSheet(WorkspaceStore& store, const QString& tabId, const std::optional<QString>& sheet,
                      const std::optional<QString>& range) {
    SpreadsheetBuffer* buffer = documenttabs::bufferOf<SpreadsheetBuffer>(store, tabId);
    if (!buffer)
        return error(kUnknownTab);
    if (const std::optional<QString> why = notReady(*buffer))
        return error(*why);
    const std::optional<std::int64_t> index = sheet ? sheetIndex(*buffer, *sheet) : buffer->activeSheetIndex();
    if (!index || *index < 0 || *index >= std::int64_t(buffer->workbook().sheets.size()))
        return error(unknownSheet(*buffer, sheet.value_or(toText(buffer->activeSheet().name)), QString()));
    const razad::Sheet& read = buffer->workbook().sheets[std::size_t(*index)];
    const std::optional<CellWindow> asked =
        parseA1Range(range, std::min(std::max<std::int64_t>(read.maxRow(), 1), kDefaultRows),
                     std::min(std::max<std::int64_t>(read.maxColumn(), 1), kDefaultColumns));
    if (!asked)
        return error(u"The range \u201C"_s + range.value_or(QString()) +
                     u"\u201D reaches past the sheet\u2019s grid (A1 to XFD1048576); ask for cells inside it."_s);
    // Nothing lies past the used part of the sheet, and a window as large as
    // the grid would be billions of texts: the answer says what was read.
    CellWindow window = *asked;
    window.lastRow = std::min(window.lastRow, std::max(read.maxRow(), window.firstRow));
    window.lastColumn = std::min(window.lastColumn, std::max(read.maxColumn(), window.firstColumn));
    const SpreadsheetBuffer::Window bounded =
        SpreadsheetBuffer::boundedWindow({window.firstRow, window.firstColumn, window.lastRow, window.lastColumn});
    window = {bounded.firstRow, bounded.firstColumn, bounded.lastRow, bounded.lastColumn};

    // Whole rows while the character cap lasts; in the row where it runs out,
    // the cell that does not fit keeps its start and the rest of the row is
    // left out, which "cutFrom" names.
    QJsonArray values;
    AnswerCap cap(documenttabs::kReadCap);
    std::optional<CellPosition> cutFrom;
    const QString sheetName = toText(read.name);
    for (std::int64_t row = window.firstRow; row <= window.lastRow && !cutFrom; ++row) {
        const std::vector<QStringList> texts =
            buffer->displayValues(sheetName, row, window.firstColumn, row, window.lastColumn);
        QJsonArray cells;
        std::int64_t column = window.firstColumn;
        for (const QString& cell : texts.empty() ? QStringList() : texts.front()) {
            if (cutFrom) {
                cells.append(QString());
            } else {
                const AnswerCap::Taken kept = cap.takeStart(cell);
                cells.append(kept.text);
                if (kept.cut)
                    cutFrom = CellPosition{row, column};
            }
            ++column;
        }
        values.append(cells);
        if (cutFrom)
            window.lastRow = row;
    }
    bool namesCut = false;
    QJsonObject result{{"isDirty"_L1, buffer->isDirty()},
                       {"range"_L1, windowText(window)},
                       {"sheet"_L1, sheet.value_or(sheetName)},
                       {"sheets"_L1, QJsonArray::fromStringList(listedSheetNames(*buffer, &namesCut))},
                       {"tabId"_L1, tabId},
                       {"truncated"_L1, window != *asked || cutFrom.has_value()},
                       {"values"_L1, values}};
    if (window != *asked)
        result.insert("requestedRange"_L1, windowText(*asked));
    if (cutFrom) {
        result.insert("cap"_L1, qint64(cap.characters()));
        result.insert("cutFrom"_L1, a1AddressText(cutFrom->row, cutFrom->column));
    }
    if (namesCut)
        result.insert("sheetCount"_L1, qint64(buffer->workbook().sheets.size()));
    documenttabs::AgentView::of(store).noteSeen(store, buffer->tabID(), WorkspaceTab::Kind::spreadsheet);
    return result;
}

QJsonObject writeCells(WorkspaceStore& store, const QString& tabId, const std::optional<QString>& sheet,
                       const QJsonObject& cells) {
    SpreadsheetBuffer* buffer = documenttabs::bufferOf<SpreadsheetBuffer>(store, tabId);
    if (!buffer)
        return error(kUnknownTab);
    if (const std::optional<QString> why = notReady(*buffer))
        return error(*why);
    // Cells of a sheet the agent did not name would overwrite the person's.
    const std::optional<std::int64_t> index = sheet ? sheetIndex(*buffer, *sheet) : std::nullopt;
    if (sheet && !index)
        return error(unknownSheet(*buffer, *sheet, u", so no cells were written"_s));
    documenttabs::AgentView& view = documenttabs::AgentView::of(store);
    if (view.changedSinceSeen(store, buffer->tabID(), WorkspaceTab::Kind::spreadsheet))
        return error(u"The sheet changed since you last read it (the person may be editing it), so no cells were "
                     u"written. Read it again with readSheet and write again."_s);
    ParsedCells parsed = parseCells(cells);
    // A cell the tab's file format cannot hold is refused before anything
    // is written, so the tab never writes such a file.
    QStringList tooLong;
    for (const SpreadsheetBuffer::CellUpdate& update : parsed.updates) {
        if (!buffer->formatHolds(update.text))
            tooLong.append(a1AddressText(update.row, update.column));
    }
    if (!tooLong.isEmpty())
        return error(u"A cell of an %1 file holds at most 32,767 characters, and the texts for these cells are "
                     u"longer: %2. No cells were written."_s.arg(spreadsheetFormatName(buffer->format()), listedKeys(tooLong)));
    // The person's open edit keeps its cell and its sheet on screen: the
    // Return that enters it would otherwise overwrite this write, or land on
    // another sheet's cell.
    const std::optional<SpreadsheetBuffer::OpenEdit> typing = buffer->openEdit();
    const std::int64_t target = index.value_or(buffer->activeSheetIndex());
    if (typing && typing->sheet == target) {
        for (const SpreadsheetBuffer::CellUpdate& update : parsed.updates) {
            if (update.row != typing->row || update.column != typing->column)
                continue;
            const QString cell = a1AddressText(update.row, update.column);
            return error(u"The person is typing in cell %1 of \u201C%2\u201D and has not entered it yet, so no cells "
                         u"were written. Write the other cells again without %1, or read the sheet again with "
                         u"readSheet later and write then."_s.arg(cell, toText(buffer->workbook().sheets[target].name)));
        }
    }
    if (sheet && !typing)
        buffer->selectSheet(target);
    buffer->setCells(target, parsed.updates);
    view.noteSeen(store, buffer->tabID(), WorkspaceTab::Kind::spreadsheet);
    QJsonObject result{{"sheet"_L1, toText(buffer->workbook().sheets[target].name)},
                       {"tabId"_L1, tabId},
                       {"updated"_L1, qint64(parsed.updates.size())}};
    // Not dropped without a word: the model learns which keys named no cell.
    if (!parsed.invalid.isEmpty()) {
        result.insert("invalid"_L1, QJsonArray::fromStringList(parsed.invalid.mid(0, kListedKeys)));
        if (parsed.invalid.size() > kListedKeys)
            result.insert("invalidCount"_L1, qint64(parsed.invalid.size()));
    }
    return result;
}

QJsonObject saveSpreadsheet(WorkspaceStore& store, const QString& tabId) {
    const std::optional<WorkspaceTab> tab = workspacetools::findTab(store, tabId, WorkspaceTab::Kind::spreadsheet);
    if (!tab)
        return error(kUnknownTab);
    SpreadsheetBuffer& buffer = store.runtimes().spreadsheetBuffer(*tab);
    if (buffer.isUntitled() || buffer.fileURL().isEmpty())
        return error(u"Untitled sheet — ask the user to Save and choose a location."_s);
    store.setSelection(tab->id);
    return documenttabs::saveAnswer(store, tabId, notReady(buffer), [&] { return buffer.isDirty(); }, [&] {
        return buffer.holdsPartialFile()
                   ? u"The sheet holds only part of its file; the user was asked to save a copy under a new name."_s
                   : u"The sheet was not saved."_s;
    });
}

}  // namespace orvel::sheettools
