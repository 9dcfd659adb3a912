#pragma once

#include "RazadUved/Features/DocumentProperties.h"
#include "RazadUved/Features/Protection.h"
#include "RazadUved/Features/WorkbookRecords.h"
#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/IO/ReadWriteOptions.h"
#include "RazadUved/Model/CellStyle.h"
#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/Model/DifferentialStyle.h"
#include "RazadUved/Model/Theme.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace razad {
class Sheet;
class Workbook;
}  // namespace razad

namespace sheetxlsx::WorkbookWriter {

// What the package writer reads of a workbook, borrowed for one call; the
// workbook is never changed.
struct PackageSource {
    std::vector<const razad::Sheet*> sheets;
    const razad::DocumentProperties* metadata = nullptr;
    const razad::CustomDocumentProperties* customProperties = nullptr;
    razad::DateEpoch epoch = razad::DateEpoch::system1900();
    const std::map<std::string, std::string>* definedNames = nullptr;
    const razad::CalculationSettings* calculationSettings = nullptr;
    const std::vector<std::string>* indexedColors = nullptr;
    const std::optional<razad::Theme>* theme = nullptr;
    std::optional<std::string> codeName;
    const razad::WorkbookProtection* protection = nullptr;
    const std::vector<razad::NamedStyle>* namedStyles = nullptr;
    const std::vector<razad::DifferentialStyle>* differentialStyles = nullptr;
    const razad::PreservationStore* preserved = nullptr;
    std::int64_t activeSheetIndex = 0;
};

// A whole xlsx (or, with macroEnabled, xlsm) package in memory: every part
// planned first, then written in one fixed order, kept parts of an xlsx or
// xlsm source carried back byte for byte. What cannot be carried becomes a
// warning of the result. Fails (SheetError) only for archive errors such as
// cancellation and, before a byte is written, for a workbook without sheets,
// with a sheet name longer than the format holds, or with a cell past its
// grid (cellsPastGrid, GridLimit.h: the sentence names the first). One thread.
razad::WriteResult writePackage(const PackageSource& source, bool macroEnabled, const razad::WriteOptions& options);
// The same package written into the file at `path` as it is made, never held
// whole; the result carries no data. It is written beside `path` through an
// AtomicFileTarget, which replaces `path` only with the whole package and
// keeps what the target keeps of the file; a failed write leaves `path` as it
// was and nothing beside it. Fails as writePackage does and with
// SheetError::ioFailure when the file cannot be written.
razad::WriteResult writePackageFile(const PackageSource& source, bool macroEnabled, const razad::WriteOptions& options,
                                    const std::filesystem::path& path);
// The same written into the empty file open as `descriptor`, which it takes
// and closes, for a caller that manages its own target: a failed write leaves
// that file incomplete. `name` names the file in errors.
razad::WriteResult writePackageFile(const PackageSource& source, bool macroEnabled, const razad::WriteOptions& options,
                                    int descriptor, const std::string& name);

// The workbook as an xlsx (or, with macroEnabled, xlsm) package: its sheets
// and workbook-level records through writePackage, with the same failures.
razad::WriteResult writeWorkbookPackage(const razad::Workbook& workbook, bool macroEnabled,
                                        const razad::WriteOptions& options);
// The same through writePackageFile, into `path` (replaced whole or not at
// all) or into the open file `descriptor` (taken and closed).
razad::WriteResult writeWorkbookPackageFile(const razad::Workbook& workbook, bool macroEnabled,
                                            const razad::WriteOptions& options, const std::filesystem::path& path);
razad::WriteResult writeWorkbookPackageFile(const razad::Workbook& workbook, bool macroEnabled,
                                            const razad::WriteOptions& options, int descriptor,
                                            const std::string& name);
// What writePackage reads of the workbook, borrowed: valid while the
// workbook lives unchanged.
PackageSource packageSource(const razad::Workbook& workbook);

}  // namespace sheetxlsx::WorkbookWriter
