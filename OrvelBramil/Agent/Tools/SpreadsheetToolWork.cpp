#include "OrvelBramil/Agent/Tools/SpreadsheetToolWork.h"

#include "OrvelBramil/Agent/Tools/WorkspaceToolWork.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace orvel::sheettools {

using namespace Qt::StringLiterals;

namespace {

QJsonObject error(const QString& text) { return {{"error"_L1, text}}; }
const QString kUnknownTab = u"Unknown Sheets tab."_s;

constexpr std::int64_t kDefaultRows = 40;
constexpr std::int64_t kDefaultColumns = 10;

// The tab's buffer, made (and its file read started) when it has none yet.
SpreadsheetBuffer* bufferOf(WorkspaceStore& store, const QString& tabId) {
    const std::optional<WorkspaceTab> tab = workspacetools::findTab(store, tabId, WorkspaceTab::Kind::spreadsheet);
    return tab ? &store.runtimes().spreadsheetBuffer(*tab) : nullptr;
}

// Why the buffer cannot be read or written yet, or nullopt.
std::optional<QString> notReady(const SpreadsheetBuffer& buffer) {
    if (buffer.loadError())
        return buffer.loadError();
    if (!buffer.isLoaded())
        return u"Sheet is still loading."_s;
    return std::nullopt;
}

QString toText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::optional<CellPosition> parseA1Address(const QString& text) {
    const QString upper = text.trimmed().toUpper();
    std::int64_t column = 0;
    QString digits;
    bool hasLetters = false;
    for (const char32_t scalar : upper.toUcs4()) {
        if (scalar == U'$')
            continue;
        if (QChar::isLetter(scalar)) {
            hasLetters = true;
            if (__builtin_mul_overflow(column, std::int64_t(26), &column) ||
                __builtin_add_overflow(column, std::int64_t(scalar) - 64, &column))
                return std::nullopt;
        } else if (QChar::isNumber(scalar)) {
            // Any number character joins the run; only ASCII digits read below.
            digits += QString::fromUcs4(&scalar, 1);
        } else {
            return std::nullopt;
        }
    }
    if (!hasLetters || digits.isEmpty())
        return std::nullopt;
    std::int64_t row = 0;
    for (const QChar digit : digits) {
        if (digit < u'0' || digit > u'9')
            return std::nullopt;
        if (__builtin_mul_overflow(row, std::int64_t(10), &row) ||
            __builtin_add_overflow(row, std::int64_t(digit.unicode() - u'0'), &row))
            return std::nullopt;
    }
    if (row < 1 || column < 1)
        return std::nullopt;
    return CellPosition{row, column};
}

CellWindow parseA1Range(const std::optional<QString>& text, std::int64_t rows, std::int64_t columns) {
    const CellWindow fallback{1, 1, std::max<std::int64_t>(rows, 1), std::max<std::int64_t>(columns, 1)};
    if (!text || text->isEmpty())
        return fallback;
    const QStringList pieces = text->toUpper().split(u':', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return fallback;
    const std::optional<CellPosition> start = parseA1Address(pieces[0]);
    if (!start)
        return fallback;
    std::optional<CellPosition> end = pieces.size() > 1 ? parseA1Address(pieces[1]) : std::nullopt;
    if (!end)
        end = start;
    return {std::min(start->row, end->row), std::min(start->column, end->column), std::max(start->row, end->row),
            std::max(start->column, end->column)};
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
    SpreadsheetBuffer* buffer = bufferOf(store, tabId);
    if (!buffer)
        return error(kUnknownTab);
    if (const std::optional<QString> why = notReady(*buffer))
        return error(*why);
    const razad::Sheet& active = buffer->activeSheet();
    const CellWindow asked =
        parseA1Range(range, std::min(std::max<std::int64_t>(active.maxRow(), 1), kDefaultRows),
                     std::min(std::max<std::int64_t>(active.maxColumn(), 1), kDefaultColumns));
    // A window as large as the grid would be billions of texts: the answer
    // names the part that was read, so the model can ask for the next one.
    const SpreadsheetBuffer::Window window =
        SpreadsheetBuffer::boundedWindow({asked.firstRow, asked.firstColumn, asked.lastRow, asked.lastColumn});
    QJsonArray values;
    for (const QStringList& row : buffer->displayValues(sheet, window.firstRow, window.firstColumn, window.lastRow,
                                                        window.lastColumn))
        values.append(QJsonArray::fromStringList(row));
    QJsonArray sheets;
    for (const std::string& name : buffer->workbook().sheetNames())
        sheets.append(toText(name));
    return {{"isDirty"_L1, buffer->isDirty()},
            {"range"_L1, a1AddressText(window.firstRow, window.firstColumn) + u':' +
                             a1AddressText(window.lastRow, window.lastColumn)},
            {"sheet"_L1, sheet.value_or(toText(active.name))},
            {"sheets"_L1, sheets},
            {"tabId"_L1, tabId},
            {"values"_L1, values}};
}

QJsonObject writeCells(WorkspaceStore& store, const QString& tabId, const std::optional<QString>& sheet,
                       const QJsonObject& cells) {
    SpreadsheetBuffer* buffer = bufferOf(store, tabId);
    if (!buffer)
        return error(kUnknownTab);
    if (const std::optional<QString> why = notReady(*buffer))
        return error(*why);
    if (sheet) {
        const std::vector<std::string> names = buffer->workbook().sheetNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (toText(names[i]).compare(*sheet, Qt::CaseInsensitive) == 0) {
                buffer->selectSheet(std::int64_t(i));
                break;
            }
        }
    }
    std::vector<SpreadsheetBuffer::CellUpdate> updates;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const std::optional<CellPosition> at = parseA1Address(it.key());
        // Past the grid is no cell any file can hold: skipped like a key that is no address.
        if (!at || at->row > SpreadsheetBuffer::kMaxRow || at->column > SpreadsheetBuffer::kMaxColumn)
            continue;
        updates.push_back({at->row, at->column, it.value().toString()});
    }
    buffer->setCells(updates);
    return {{"sheet"_L1, toText(buffer->activeSheet().name)},
            {"tabId"_L1, tabId},
            {"updated"_L1, qint64(updates.size())}};
}

QJsonObject saveSpreadsheet(WorkspaceStore& store, const QString& tabId) {
    const std::optional<WorkspaceTab> tab = workspacetools::findTab(store, tabId, WorkspaceTab::Kind::spreadsheet);
    if (!tab)
        return error(kUnknownTab);
    SpreadsheetBuffer& buffer = store.runtimes().spreadsheetBuffer(*tab);
    if (buffer.isUntitled() || buffer.fileURL().isEmpty())
        return error(u"Untitled sheet — ask the user to Save and choose a location."_s);
    store.setSelection(tab->id);
    QJsonObject failed{{"saved"_L1, false}, {"tabId"_L1, tabId}};
    if (const std::optional<QString> why = notReady(buffer)) {
        failed.insert("error"_L1, *why);
        return failed;
    }
    const std::optional<QString> reported = workspacetools::saveSelectedTabReportingError(store);
    if (reported || buffer.isDirty()) {
        failed.insert("error"_L1,
                      reported.value_or(buffer.holdsPartialFile()
                                            ? u"The sheet holds only part of its file; the user was asked to "
                                              u"save a copy under a new name."_s
                                            : u"The sheet was not saved."_s));
        return failed;
    }
    return {{"saved"_L1, true}, {"tabId"_L1, tabId}};
}

}  // namespace orvel::sheettools
