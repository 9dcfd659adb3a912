#pragma once

#include <QString>

#include <exception>
#include <string>

namespace orvel {

// The spreadsheet tab's own failures, each with the sentence shown to the person.
class SpreadsheetError : public std::exception {
public:
    enum class Kind { sheetNotFound, unsupportedLegacyXLS, emptyWorkbook, undecodableText };

    static SpreadsheetError sheetNotFound(const QString& name) { return SpreadsheetError(Kind::sheetNotFound, name); }
    static SpreadsheetError unsupportedLegacyXLS() { return SpreadsheetError(Kind::unsupportedLegacyXLS); }
    static SpreadsheetError emptyWorkbook() { return SpreadsheetError(Kind::emptyWorkbook); }
    // A delimited-text file whose bytes no encoding tried decodes: the
    // file's name and why, in the library's words.
    static SpreadsheetError undecodableText(const QString& fileName, const QString& reason) {
        return SpreadsheetError(Kind::undecodableText, fileName, reason);
    }

    Kind kind() const noexcept { return kind_; }
    QString description() const;
    const char* what() const noexcept override;

private:
    explicit SpreadsheetError(Kind kind, QString name = QString(), QString reason = QString());

    Kind kind_;
    QString name_;
    QString reason_;
    std::string what_;
};

// The sentence of a kind; `name` names the sheet for sheetNotFound and the
// file for undecodableText, whose reason follows it.
QString spreadsheetErrorDescription(SpreadsheetError::Kind kind, const QString& name = QString(),
                                    const QString& reason = QString());

}  // namespace orvel
