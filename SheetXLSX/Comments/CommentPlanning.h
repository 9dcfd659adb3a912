#pragma once

#include "SheetXLSX/Comments/Notes.h"
#include "SheetXLSX/Comments/ThreadedComments.h"

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/Sheet/Sheet.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sheetxlsx {

// Where a sheet's note parts came from in the source package.
struct SourceCommentParts {
    std::optional<std::string> commentsPath;
    std::optional<std::string> vmlPath;
    std::optional<std::string> threadsPath;
    std::optional<razad::ByteView> vml;  // the source VML drawing's bytes, when kept
};

// What a package write does with one sheet's notes and threads.
struct CommentPartsPlan {
    // The source parts go back unchanged: the notes and threads are as read.
    bool keepSourceParts = false;
    // Otherwise the parts to write (none for a sheet with neither notes nor threads).
    std::optional<std::string> commentsPath, vmlPath, threadsPath;
    std::string commentsXML, vmlXML, threadsXML;  // threadsXML only with a threadsPath
    std::vector<razad::ConversionWarning> warnings;  // shapes of the source drawing that go
};

// Decides and writes one sheet's note parts. New paths take the smallest
// free number (comment, commentsDrawing, threadedComment); `taken` grows by
// the paths planned. Authors get their person ids from `persons`.
CommentPartsPlan planCommentParts(const razad::Sheet& sheet, const SourceCommentParts& source,
                                  std::set<std::string>& taken, PersonDirectory& persons);

}  // namespace sheetxlsx
