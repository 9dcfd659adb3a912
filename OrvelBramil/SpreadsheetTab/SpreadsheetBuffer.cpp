// The buffer's state and its file side: open, save, export and drafts.
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Foundation/WriteProblems.h"
#include "OrvelBramil/SpreadsheetTab/PackageLimits.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBufferContents.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetError.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormat.h"
#include "OrvelBramil/SpreadsheetTab/TextEncodingGuess.h"
#include "OrvelBramil/WorkspaceTabs/DocumentSaveRule.h"
#include "OrvelBramil/WorkspaceTabs/Scheduler.h"
#include "OrvelBramil/WorkspaceTabs/ScopedAccess.h"

#include "RazadUved/IO/ReadResult.h"
#include "SheetCSV/TextConversion.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>

#include <set>

namespace orvel {

namespace {

constexpr int kDraftDelayMilliseconds = 500;

// The cell of the first field a read cut to a cell's length; empty when
// there is none, or when the cell limit stopped the read (which says more).
QString firstCutField(const std::vector<razad::ConversionWarning>& warnings) {
    QString first;
    for (const razad::ConversionWarning& warning : warnings) {
        if (warning.kind != razad::ConversionWarning::Kind::truncated)
            continue;
        if (warning.subject == razad::ConversionWarning::Subject::sheets)
            return QString();
        if (first.isEmpty() && warning.location)
            first = QString::fromStdString(warning.location->a1Text());
    }
    return first;
}
// The losses a refused save lists before it says how many more there are.
constexpr int kListedLosses = 3;

QString folderSentence() { return QStringLiteral("Folders can\u2019t be opened as Sheets."); }
QString tooLargeSentence() { return QStringLiteral("This sheet is over 40 MB, so it stays closed."); }
QString notRegularSentence() {
    return QStringLiteral("This item isn\u2019t a regular file, so it stays closed in Sheets.");
}

QString fileName(const QUrl& url) { return readableFileName(url.toLocalFile()); }

QByteArray toByteArray(const razad::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// What a write left out that the person would miss, each once.
QStringList lossesOf(const std::vector<razad::ConversionWarning>& warnings) {
    QStringList losses;
    std::set<std::string> seen;
    for (const razad::ConversionWarning& warning : warnings) {
        if (!seen.insert(warning.message).second)
            continue;
        losses.append(QString::fromStdString(warning.message));
    }
    return losses;
}

// The characters of the workbook the found encoding cannot hold, as a
// sentence naming them and the cells they are in; none when it holds them all.
std::optional<QString> unencodableSentence(const razad::Workbook& workbook,
                                           const std::optional<razad::CSVTextForm>& found, const QString& name) {
    if (!found || found->encoding == razad::TextEncoding::utf8)
        return std::nullopt;
    // A lossy write names each cell that lost a character.
    razad::WriteOptions options = writeOptions(SpreadsheetFormat::csv, found);
    options.csv.lossy = true;
    std::vector<razad::CellRef> cells;
    try {
        for (const razad::ConversionWarning& warning :
             sheetCodecs().writeWorkbookData(workbook, razad::SheetFormat::csv, options).warnings)
            if (warning.kind == razad::ConversionWarning::Kind::degraded && warning.location &&
                warning.message.find("cannot be represented") != std::string::npos)
                cells.push_back(*warning.location);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (cells.empty() || workbook.sheets.empty())
        return std::nullopt;
    // Enough characters and cells to say what to look for, however many there are.
    constexpr qsizetype kNamedCharacters = 8;
    constexpr std::size_t kCellsLooked = 100;
    QStringList missing;
    const razad::Sheet& sheet = workbook.activeSheet();
    for (std::size_t i = 0; i < std::min(cells.size(), kCellsLooked) && missing.size() <= kNamedCharacters; ++i) {
        const std::optional<razad::CellValue> value = sheet.value(cells[i].row, cells[i].column);
        if (!value)
            continue;
        const razad::CellValue* shown = value->kind() == razad::CellValue::Kind::formula ? value->cachedValue() : &*value;
        if (!shown)
            continue;
        const QString text = QString::fromStdString(shown->displayText());
        for (const char32_t scalar : text.toUcs4()) {
            const QString character = QString::fromUcs4(&scalar, 1);
            const QString quoted = QStringLiteral("\u201C%1\u201D").arg(character);
            if (missing.contains(quoted) || razad::csvtext::encode(found->encoding, character.toStdString()))
                continue;
            missing.append(quoted);
        }
    }
    if (missing.isEmpty())
        return std::nullopt;
    QString listed;
    if (missing.size() > kNamedCharacters) {
        listed = QStringList(missing.mid(0, kNamedCharacters)).join(QStringLiteral(", ")) + QStringLiteral(" and others");
    } else if (missing.size() == 1) {
        listed = missing[0];
    } else {
        listed = QStringList(missing.mid(0, missing.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" or ") +
                 missing.last();
    }
    const QString first = QString::fromStdString(cells[0].a1Text());
    const QString where =
        cells.size() == 1
            ? QStringLiteral("in %1").arg(first)
            : QStringLiteral("in %1 and %2 other %3")
                  .arg(first, QLocale(QLocale::English).toString(qlonglong(cells.size() - 1)),
                       cells.size() == 2 ? QStringLiteral("cell") : QStringLiteral("cells"));
    return QStringLiteral("\u201C%1\u201D wasn\u2019t saved: its encoding, %2, has no %3 (%4). Your changes stay in "
                          "this tab; save it as UTF-8 to keep them, with its delimiter, quoting and line ends as "
                          "they are.")
        .arg(name, QString::fromLatin1(razad::encodingName(found->encoding)), listed, where);
}

}  // namespace

struct SpreadsheetBuffer::LoadOutcome {
    std::optional<FileStamp> stamp;
    std::optional<razad::Workbook> workbook;
    SpreadsheetFormat format = SpreadsheetFormat::xlsx;
    QString error;
};

SpreadsheetBuffer::SpreadsheetBuffer(const QUuid& tabID, QObject* parent)
    : SpreadsheetBuffer(tabID, Environment{}, parent) {}

SpreadsheetBuffer::SpreadsheetBuffer(const QUuid& tabID, Environment environment, QObject* parent)
    : QObject(parent),
      tabID_(tabID),
      saveRule_(new DocumentSaveRule(this)),
      access_(environment.access ? environment.access : &defaultScopedAccess()),
      scheduler_(environment.scheduler ? environment.scheduler : &defaultScheduler()),
      contents_(std::make_unique<Contents>()) {
    for (auto signal : {&SpreadsheetBuffer::fileURLChanged, &SpreadsheetBuffer::formatChanged,
                        &SpreadsheetBuffer::untitledChanged, &SpreadsheetBuffer::dirtyChanged,
                        &SpreadsheetBuffer::loadedChanged, &SpreadsheetBuffer::loadErrorChanged,
                        &SpreadsheetBuffer::noticeChanged, &SpreadsheetBuffer::revisionChanged,
                        &SpreadsheetBuffer::workbookChanged, &SpreadsheetBuffer::activeSheetIndexChanged,
                        &SpreadsheetBuffer::evaluationChanged, &SpreadsheetBuffer::undoStateChanged,
                        &SpreadsheetBuffer::diskConflictChanged, &SpreadsheetBuffer::lossRefusalChanged,
                        &SpreadsheetBuffer::encodingRefusalChanged})
        connect(this, signal, this, &SpreadsheetBuffer::changed);
    connect(saveRule_, &DocumentSaveRule::diskConflictChanged, this, &SpreadsheetBuffer::diskConflictChanged);
    // The person accepted a loss of the workbook they saw, not of a later one.
    connect(this, &SpreadsheetBuffer::workbookChanged, this, [this] {
        setLossRefusal(std::nullopt);
        setEncodingRefusal(std::nullopt);
    });
}

SpreadsheetBuffer::~SpreadsheetBuffer() {
    if (draftTask_)
        draftTask_->cancel();
    // The app quitting takes the buffer before the delay is over: the newest
    // edit is drafted now. Closing the tab discarded the draft first.
    writePendingDraft();
}

// --- State -----------------------------------------------------------------

const razad::Workbook& SpreadsheetBuffer::workbook() const { return contents().workbook; }

const razad::Sheet& SpreadsheetBuffer::activeSheet() const {
    if (activeSheetIndex_ >= 0 && activeSheetIndex_ < contents().workbook.sheets.size())
        return contents().workbook.sheets[activeSheetIndex_];
    static const razad::Sheet fresh("Sheet1");
    return fresh;
}

void SpreadsheetBuffer::setFormat(SpreadsheetFormat format) {
    if (format_ == format)
        return;
    format_ = format;
    emit formatChanged();
}

void SpreadsheetBuffer::setFileURL(const QUrl& url) {
    if (fileURL_ == url)
        return;
    fileURL_ = url;
    saveRule_->noteWritten(url.toLocalFile());
    emit fileURLChanged();
}

void SpreadsheetBuffer::setIsUntitled(bool untitled) {
    if (isUntitled_ == untitled)
        return;
    isUntitled_ = untitled;
    emit untitledChanged();
}

void SpreadsheetBuffer::setIsDirty(bool dirty) {
    if (isDirty_ == dirty)
        return;
    isDirty_ = dirty;
    emit dirtyChanged();
}

void SpreadsheetBuffer::setLoaded(bool loaded) {
    if (isLoaded_ == loaded)
        return;
    isLoaded_ = loaded;
    emit loadedChanged();
}

void SpreadsheetBuffer::setLoadError(const std::optional<QString>& error) {
    if (loadError_ == error)
        return;
    loadError_ = error;
    emit loadErrorChanged();
}

void SpreadsheetBuffer::setNotice(const std::optional<QString>& notice) {
    if (notice_ == notice)
        return;
    notice_ = notice;
    emit noticeChanged();
}

void SpreadsheetBuffer::setLossRefusal(const std::optional<QString>& sentence) {
    if (lossRefusal_ == sentence)
        return;
    lossRefusal_ = sentence;
    emit lossRefusalChanged();
}

void SpreadsheetBuffer::setEncodingRefusal(const std::optional<QString>& sentence) {
    if (encodingRefusal_ == sentence)
        return;
    encodingRefusal_ = sentence;
    emit encodingRefusalChanged();
}

void SpreadsheetBuffer::bumpRevision() {
    ++revision_;
    emit revisionChanged();
}

bool SpreadsheetBuffer::holdsPartialFile() const { return !partialFile_.isEmpty() && partialFile_ == fileURL_; }

// --- Loading ---------------------------------------------------------------

void SpreadsheetBuffer::startUntitled(const std::optional<QByteArray>& draft) {
    setIsUntitled(true);
    setFormat(SpreadsheetFormat::xlsx);
    razad::Workbook workbook;
    if (draft) {
        try {
            workbook = readWorkbook(*draft, SpreadsheetFormat::xlsx);
        } catch (const std::exception&) {
            workbook = razad::Workbook();  // an unreadable draft counts as none
        }
    }
    installWorkbook(std::move(workbook));
    setIsDirty(true);
    setActiveSheetIndex(contents().workbook.activeSheetIndex());
    setLoaded(true);
    bumpRevision();
    evaluate();
}

void SpreadsheetBuffer::open(const QUrl& url, const std::optional<QByteArray>& draft) {
    setFileURL(url);
    scoped_ = access_->start(url);
    const QString path = url.toLocalFile();
    qint64 size = 0;
    std::optional<QString> refusal;
    switch (pathKind(path, &size)) {
    case PathKind::Folder: refusal = folderSentence(); break;
    case PathKind::NotRegular: refusal = notRegularSentence(); break;
    case PathKind::Regular:
        if (size > kLargestFile)
            refusal = tooLargeSentence();
        break;
    case PathKind::Missing: break;  // the read says why
    }
    if (!refusal && QFileInfo(path).suffix().toLower() == QLatin1String("xls"))
        refusal = spreadsheetErrorDescription(SpreadsheetError::Kind::unsupportedLegacyXLS);
    if (refusal) {
        // The draft stays on disk, unshown; closing the tab asks before it goes.
        unshownDraft_ = draft.has_value();
        failLoad(*refusal);
        return;
    }

    loading_ = true;
    QPointer<SpreadsheetBuffer> self(this);
    QThreadPool::globalInstance()->start([self, path, draft] {
        auto outcome = std::make_shared<LoadOutcome>();
        // Taken before the read: a change during the read makes the next save ask.
        outcome->stamp = fileStamp(path);
        try {
            auto [workbook, format] = readWorkbook(path);
            outcome->workbook = std::move(workbook);
            outcome->format = format;
        } catch (const SpreadsheetError& error) {
            outcome->error = error.description();
        } catch (const std::exception& error) {
            outcome->error = QString::fromStdString(error.what());
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, outcome, draft] {
                if (self)
                    self->applyLoad(outcome, draft);
            },
            Qt::QueuedConnection);
    });
}

void SpreadsheetBuffer::applyLoad(const std::shared_ptr<LoadOutcome>& outcome, const std::optional<QByteArray>& draft) {
    loading_ = false;
    const SpreadsheetFormat format =
        outcome->workbook ? outcome->format
                          : spreadsheetFormatFromExtension(QFileInfo(fileURL_.toLocalFile()).suffix())
                                .value_or(SpreadsheetFormat::xlsx);
    std::optional<razad::Workbook> fromDraft;
    if (draft) {
        try {
            fromDraft = readWorkbook(*draft, draftFormatOf(*draft, format));
        } catch (const std::exception&) {
            fromDraft.reset();  // an unreadable draft counts as none
        }
    }
    if (!outcome->workbook) {
        if (!fromDraft) {
            failLoad(outcome->error);
            return;
        }
        // The file is gone or unreadable, but the unsaved edits are not:
        // they are shown, and saving writes them back to the file.
        setNotice(QStringLiteral("\u201C%1\u201D couldn\u2019t be read (%2), so this tab shows the unsaved "
                                 "changes kept from before.")
                      .arg(fileName(fileURL_), outcome->error));
    }
    contents().foundText.reset();
    cutField_.clear();
    if (outcome->workbook && outcome->workbook->sourceInfo &&
        (format == SpreadsheetFormat::csv || format == SpreadsheetFormat::tsv))
        contents().foundText = outcome->workbook->sourceInfo->csvText;
    contents().encodingNotice.clear();
    if (contents().foundText && isGuessedEncoding(*contents().foundText)) {
        contents().encodingNotice = guessedEncodingNotice();
        setNotice(contents().encodingNotice);
    }
    const bool partial = outcome->workbook && razad::holdsPartialRead(*outcome->workbook);
    if (partial) {
        partialFile_ = fileURL_;
        cutField_ = firstCutField(outcome->workbook->readWarnings);
        const QString sentence =
            cutField_.isEmpty()
                ? QStringLiteral("\u201C%1\u201D holds more than the %2 cells shown here, so saving writes a new "
                                 "file and the original keeps the rest.")
                      .arg(fileName(fileURL_), QLocale(QLocale::English).toString(qlonglong(kSheetReadCellLimit)))
                : QStringLiteral("\u201C%1\u201D holds text longer than the 32,767 characters a cell holds (first "
                                 "in %2), shown cut here, so saving writes a new file and the original keeps it whole.")
                      .arg(fileName(fileURL_), cutField_);
        // Beside what the encoding's guess said, not over it.
        setNotice(notice_ && contents().foundText && isGuessedEncoding(*contents().foundText) ? *notice_ + QLatin1Char(' ') + sentence
                                                                          : sentence);
    }
    // Delimited text may be wider or longer than a package holds: said
    // before a save as xlsx would have to refuse it.
    if (contents().foundText && !outcome->workbook->sheets.empty())
        if (const std::optional<QString> sentence = pastGridNotice(outcome->workbook->sheets[0], fileName(fileURL_)))
            setNotice(notice_ && (partial || isGuessedEncoding(*contents().foundText))
                          ? *notice_ + QLatin1Char(' ') + *sentence
                          : *sentence);
    if (outcome->workbook)
        saveRule_->noteRead(outcome->stamp);
    if (fromDraft) {
        installWorkbook(std::move(*fromDraft));
        setIsDirty(true);
    } else {
        installWorkbook(std::move(*outcome->workbook));
        setIsDirty(false);
    }
    setFormat(format);
    setActiveSheetIndex(contents().workbook.activeSheetIndex());
    setLoaded(true);
    bumpRevision();
    evaluate();
}

QString SpreadsheetBuffer::guessedEncodingNotice() const {
    if (!contents().foundText)
        return QString();
    const razad::TextEncoding encoding = contents().foundText->encoding;
    // The locale's language is named only where it had a say.
    return QStringLiteral("\u201C%1\u201D isn\u2019t UTF-8 text, so it is shown as %2, as its bytes%3 suggest, and "
                          "saved the same way.")
        .arg(fileName(fileURL_), QString::fromLatin1(razad::encodingName(encoding)),
             localeSuggests(encoding) ? QStringLiteral(" and the system\u2019s language") : QString());
}

void SpreadsheetBuffer::failLoad(const QString& sentence) {
    loading_ = false;
    setLoadError(sentence);
    setLoaded(true);
    setIsDirty(false);
}

// --- Saving ----------------------------------------------------------------

bool SpreadsheetBuffer::hasDiskConflict() const { return saveRule_->hasDiskConflict(); }

bool SpreadsheetBuffer::diskConflictFromAnotherTab() const { return saveRule_->conflictFromAnotherTab(); }

void SpreadsheetBuffer::dismissDiskConflict() { saveRule_->dismissDiskConflict(); }

QStringList SpreadsheetBuffer::saveLosses() const {
    // Only delimited text loses what the tab can make: other sheets,
    // formatting, formulas. A package keeps all of it.
    if (format_ != SpreadsheetFormat::csv && format_ != SpreadsheetFormat::tsv)
        return {};
    try {
        return lossesOf(
            sheetCodecs().writeWorkbookData(contents().workbook, libraryFormat(format_), writeOptions(format_, contents().foundText)).warnings);
    } catch (const std::exception&) {
        return {};  // the save itself reports the failure
    }
}

std::optional<QString> SpreadsheetBuffer::saveAsUTF8(Loss loss, SaveMode mode) {
    if (contents().foundText && contents().foundText->encoding != razad::TextEncoding::utf8) {
        const bool noticed = notice_ == contents().encodingNotice;
        contents().foundText->encoding = razad::TextEncoding::utf8;
        contents().foundText->includesBOM = false;
        // The tab no longer shows a guess: the text is UTF-8 from here on.
        if (noticed)
            setNotice(std::nullopt);
    }
    return save(loss, mode);
}

std::optional<QString> SpreadsheetBuffer::save(Loss loss, SaveMode mode) {
    setLossRefusal(std::nullopt);
    setEncodingRefusal(std::nullopt);
    if (fileURL_.isEmpty() || !fileURL_.isLocalFile())
        return QStringLiteral("The document couldn\u2019t be saved because it has no file yet.");
    const QString name = fileName(fileURL_);
    if (isLoaded_ && !loadError_ && !loading_ && holdsPartialFile())
        return cutField_.isEmpty()
                   ? QStringLiteral("\u201C%1\u201D holds more cells than this tab shows, so saving over it would "
                                    "lose them. Save a copy under a new name instead.")
                         .arg(name)
                   : QStringLiteral("\u201C%1\u201D holds text longer than the 32,767 characters a cell holds (first "
                                    "in %2), so saving over it would lose the rest. Save a copy under a new name "
                                    "instead.")
                         .arg(name, cutField_);
    const DocumentSaveRule::Verdict verdict =
        saveRule_->check(fileURL_.toLocalFile(), {isLoaded_, loading_, loadError_}, mode);
    if (verdict.refusal)
        return verdict.refusal;
    if (const std::optional<QString> refusal = packageRefusal(format_, name))
        return refusal;
    razad::WriteResult written;
    try {
        written = sheetCodecs().writeWorkbookData(workbookWithResults(), libraryFormat(format_),
                                                  writeOptions(format_, contents().foundText));
    } catch (const std::exception& error) {
        if (const std::optional<QString> refusal = unencodableSentence(workbookWithResults(), contents().foundText, name)) {
            setEncodingRefusal(refusal);
            return refusal;
        }
        return QStringLiteral("The file \u201C%1\u201D couldn\u2019t be saved: %2.")
            .arg(name, QString::fromStdString(error.what()));
    }
    if (loss == Loss::refuse && (format_ == SpreadsheetFormat::csv || format_ == SpreadsheetFormat::tsv)) {
        QStringList losses = lossesOf(written.warnings);
        if (!losses.isEmpty()) {
            const qsizetype more = losses.size() - kListedLosses;
            if (more > 0) {
                losses = losses.mid(0, kListedLosses);
                losses.append(QStringLiteral("%1 more").arg(more));
            }
            // An xlsx copy keeps everything but cells past its grid.
            const QString keep = holdsCellsPastGrid()
                                     ? QStringLiteral("no other format keeps both those and its cells past column XFD "
                                                      "or row 1,048,576")
                                     : QStringLiteral("save a copy as .xlsx to keep everything");
            setLossRefusal(QStringLiteral("\u201C%1\u201D wasn\u2019t saved: as %2 it would lose content (%3). Your "
                                          "changes stay in this tab; %4.")
                               .arg(name, spreadsheetFormatName(format_).toUpper(), losses.join(QStringLiteral("; ")),
                                    keep));
            return lossRefusal_;
        }
    }
    // The tab refuses to open a file this large, so it is not written.
    if (qint64(written.data.size()) > kLargestFile)
        return QStringLiteral("\u201C%1\u201D would be over 40 MB, which this tab can\u2019t open again, so it "
                              "wasn\u2019t saved.")
            .arg(name);
    // Replaced in one step, keeping the file's permissions; on failure the
    // file keeps what it held. Links lead to the file written.
    int error = 0;
    if (!writeFileAtomically(verdict.target,
                             QByteArray::fromRawData(reinterpret_cast<const char*>(written.data.data()),
                                                     qsizetype(written.data.size())),
                             FileAccess::AsBefore, &error))
        return saveFailureSentence(name, error);
    saveRule_->noteSaved(verdict.target);
    setIsDirty(false);
    discardDraft();
    return std::nullopt;
}

bool SpreadsheetBuffer::formatHolds(const QString& text) const {
    return !holdsPackageCells(format_) || text.size() <= kLongestCellText;
}

bool SpreadsheetBuffer::exportData(QByteArray& bytes, QString& error) const {
    // A new file of a package format is a plain xlsx package: the exporter offers xlsx.
    return exportData(format_ == SpreadsheetFormat::xlsm ? SpreadsheetFormat::xlsx : format_, bytes, error);
}

bool SpreadsheetBuffer::exportData(SpreadsheetFormat format, QByteArray& bytes, QString& error, Loss loss) const {
    const QString name = isUntitled_ || fileURL_.isEmpty() ? QStringLiteral("Untitled") : fileName(fileURL_);
    const bool cut = loss == Loss::accept && holdsPackageCells(format) && holdsCellsPastGrid();
    if (!cut) {
        if (const std::optional<QString> refusal = packageRefusal(format, name)) {
            error = *refusal;
            return false;
        }
    } else if (const std::optional<QString> refusal = packageLimitRefusal(contents().workbook, format, name)) {
        error = *refusal;
        return false;
    }
    try {
        bytes = toByteArray(
            sheetCodecs()
                .writeWorkbookData(cut ? cutToGrid(workbookWithResults()) : workbookWithResults(), libraryFormat(format),
                                   writeOptions(format, format == format_ ? contents().foundText : std::nullopt))
                .data);
        return true;
    } catch (const std::exception& failure) {
        error = QStringLiteral("The sheet couldn\u2019t be exported: %1.").arg(QString::fromStdString(failure.what()));
        return false;
    }
}

bool SpreadsheetBuffer::holdsCellsPastGrid() const { return cellsPastGrid(contents().workbook).has_value(); }

std::optional<QString> SpreadsheetBuffer::packageRefusal(SpreadsheetFormat format, const QString& name) const {
    if (!holdsPackageCells(format))
        return std::nullopt;
    if (const std::optional<CellsPastGrid> past = cellsPastGrid(contents().workbook))
        return pastGridRefusal(*past, name, format);
    return packageLimitRefusal(contents().workbook, format, name);
}

// --- Drafts ----------------------------------------------------------------

void SpreadsheetBuffer::scheduleDraft() {
    ++editGeneration_;
    const qint64 generation = editGeneration_;
    contents().pendingDraft = contents().workbook;  // shares every sheet until the next edit changes one
    pendingDraftFormat_ = draftFormat(format_);
    if (draftTask_)
        draftTask_->cancel();
    QPointer<SpreadsheetBuffer> self(this);
    draftTask_ = scheduler_->schedule(kDraftDelayMilliseconds, [self, generation] {
        if (self && self->editGeneration_ == generation)
            self->writePendingDraft();
    });
}

void SpreadsheetBuffer::writePendingDraft() {
    if (!contents().pendingDraft)
        return;
    // A workbook wider or longer than a package holds is kept as delimited
    // text, which holds every cell.
    const SpreadsheetFormat format =
        cellsPastGrid(*contents().pendingDraft) ? SpreadsheetFormat::csv : pendingDraftFormat_;
    razad::WriteResult written;
    try {
        written = sheetCodecs().writeWorkbookData(*contents().pendingDraft, libraryFormat(format), writeOptions(format));
    } catch (const std::exception&) {
        // Nothing to draft in; the previous draft stays.
        contents().pendingDraft.reset();
        return;
    }
    int error = 0;
    if (!writeFileAtomically(draftSpreadsheetURL(tabID_), toByteArray(written.data), FileAccess::Private, &error)) {
        // The previous draft stays and this one is still pending: the next
        // edit, or the buffer going, tries again, and the person knows.
        WriteProblems::shared().report(draftWriteProblemKey(tabID_), draftWriteProblemSentence(fileURL_, error));
        return;
    }
    contents().pendingDraft.reset();
    WriteProblems::shared().clear(draftWriteProblemKey(tabID_));
    emit draftWritten();
}

void SpreadsheetBuffer::discardDraft() {
    if (draftTask_)
        draftTask_->cancel();
    contents().pendingDraft.reset();
    unshownDraft_ = false;
    QFile::remove(draftSpreadsheetURL(tabID_));
    WriteProblems::shared().clear(draftWriteProblemKey(tabID_));
}

void SpreadsheetBuffer::releaseAccess() {
    if (!scoped_ || fileURL_.isEmpty())
        return;
    access_->stop(fileURL_);
    scoped_ = false;
}

}  // namespace orvel
