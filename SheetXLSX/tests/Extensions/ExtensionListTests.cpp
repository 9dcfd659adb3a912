/*
 * Checks the text-level editing of extension lists: taking out extensions by URI, splicing new
 * ones in, and wrapping a fragment so that its prefixes are declared. Lists are held as raw XML
 * strings, and the expected results are exact strings, because extensions that are not being
 * edited must come through unchanged. Removal yields no value once no extension is left, and
 * splicing accepts that absent value and starts a new list, so the two can be chained.
 */
#include "SheetXLSX/Extensions/ExtensionLists.h"

#include <gtest/gtest.h>

namespace sheetxlsx {
namespace {

using razad::XMLFragment;

const std::string sparklineExt =
    "<ext xmlns:x14=\"x\" uri=\"{05C60535-1F16-4fd2-B633-F4F36F0B64E0}\"><x14:sparklineGroups/></ext>";
const std::string otherExt = "<ext uri=\"{OTHER}\" xmlns:xyz=\"y\"><xyz:thing a=\"1\"/></ext>";

TEST(ExtensionLists, RemovingTheOnlyExtensionLeavesNoList) {
    const XMLFragment fragment{"extLst", "<extLst>" + sparklineExt + "</extLst>"};
    EXPECT_FALSE(removeExtElements(sparklineExtensionURI, fragment));
}

TEST(ExtensionLists, RemovingOneExtensionKeepsTheOthersByteForByte) {
    // The prefix, the line break after the tag name and the space in the end tag are all legal
    // XML, so the match cannot rely on one fixed spelling.
    const std::string prefixed =
        "<x14:ext\n uri=\"{05C60535-1F16-4fd2-B633-F4F36F0B64E0}\"><x14:sparklineGroups/></x14:ext >";
    const XMLFragment fragment{"extLst", "<x:extLst>" + otherExt + prefixed + "</x:extLst>"};
    const auto kept = removeExtElements(sparklineExtensionURI, fragment);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->element, "extLst");
    EXPECT_EQ(kept->xml, "<x:extLst>" + otherExt + "</x:extLst>");
    // The removal repeats for every occurrence.
    const XMLFragment twice{"extLst", "<extLst>" + sparklineExt + otherExt + sparklineExt + "</extLst>"};
    EXPECT_EQ(removeExtElements(sparklineExtensionURI, twice)->xml, "<extLst>" + otherExt + "</extLst>");
    // An empty extension written as one tag goes alone, not with the next one.
    const XMLFragment empty{"extLst",
                            "<extLst><ext uri=\"{05C60535-1F16-4fd2-B633-F4F36F0B64E0}\" />" + otherExt + "</extLst>"};
    EXPECT_EQ(removeExtElements(sparklineExtensionURI, empty)->xml, "<extLst>" + otherExt + "</extLst>");
}

TEST(ExtensionLists, ATextOutsideAnyExtensionLeavesTheListUnchanged) {
    // The URI sits on the list's own start tag. A plain text search would find it, but with no ext
    // around it there is nothing to remove.
    const XMLFragment fragment{"extLst", "<extLst foo=\"{05C60535-1F16-4fd2-B633-F4F36F0B64E0}\">" + otherExt +
                                             "</extLst>"};
    EXPECT_EQ(removeExtElements(sparklineExtensionURI, fragment), fragment);
    // An extLst start tag is never taken for an ext: nothing is left to keep.
    EXPECT_FALSE(removeExtElements("nothing", XMLFragment{"extLst", "<extLst >\n</extLst>"}));
}

TEST(ExtensionLists, SplicingPutsNewElementsBeforeTheLastEndTag) {
    // The space inside the end tag and the newline after it must survive, so the insertion point
    // is the start of that tag, not a fixed distance from the end.
    const XMLFragment fragment{"extLst", "<x:extLst>" + otherExt + "</x:extLst  >\n"};
    const auto spliced = spliceExtLst({"<ext a=\"1\"/>", "<ext a=\"2\"/>"}, fragment);
    EXPECT_EQ(spliced.xml, "<x:extLst>" + otherExt + "<ext a=\"1\"/><ext a=\"2\"/></x:extLst  >\n");
    EXPECT_EQ(spliceExtLst({"<ext a=\"1\"/>"}, std::nullopt).xml, "<extLst><ext a=\"1\"/></extLst>");
    // An empty list written as one empty tag has no end tag: a new list replaces it.
    EXPECT_EQ(spliceExtLst({"<e/>"}, XMLFragment{"extLst", "<extLst/>"}).xml, "<extLst><e/></extLst>");
}

TEST(ExtensionLists, WrappingDeclaresTheSixPrefixes) {
    // Even an empty fragment gets a root, which gives the parser a single element with the
    // prefixes in scope.
    const auto wrapped = wrapExtensionFragment("");
    const std::string text(wrapped.begin(), wrapped.end());
    EXPECT_EQ(text,
              "<root xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\""
              " xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\""
              " xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
              " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
              " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
              " xmlns:xr2=\"http://schemas.microsoft.com/office/spreadsheetml/2015/revision2\"></root>");
}

}  // namespace
}  // namespace sheetxlsx
