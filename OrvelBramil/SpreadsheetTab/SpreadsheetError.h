#pragma once

#include <QString>

#include <exception>
#include <string>

namespace orvel {

// The spreadsheet tab's own failures, each with the sentence shown to the person.
class SpreadsheetError : public std::exception {
public:
    enum class Kind { sheetNotFound, unsupportedLegacyXLS, emptyWorkbook };

    static SpreadsheetError sheetNotFound(const QString& name) { return SpreadsheetError(Kind::sheetNotFound, name); }
    static SpreadsheetError unsupportedLegacyXLS() { return SpreadsheetError(Kind::unsupportedLegacyXLS); }
    static SpreadsheetError emptyWorkbook() { return SpreadsheetError(Kind::emptyWorkbook); }

    Kind kind() const noexcept { return kind_; }
    QString description() const;
    const char* what() const noexcept override;

private:
    explicit SpreadsheetError(Kind kind, QString name = QString());

    Kind kind_;
    QString name_;
    std::string what_;
};

// The sentence of a kind; `sheetName` names the sheet for sheetNotFound.
QString spreadsheetErrorDescription(SpreadsheetError::Kind kind, const QString& sheetName = QString());

}  // namespace orvel
