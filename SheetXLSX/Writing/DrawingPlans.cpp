/*
 * Decides for each sheet whether its drawing is kept and extended, rebuilt under its old path or
 * newly made, and brings `keptParts` and `takenPaths` in line with that. A first pass over the
 * sheets settles which drawings are kept and collects the parts they name; a second pass uses that
 * result to drop old parts, place pictures and charts, and write the anchors. Extended drawings
 * are changed inside `keptParts`, while new and rebuilt ones are returned as an ImagePlan. Part
 * numbers and the record of written pictures are shared by all sheets of one call.
 */
#include "SheetXLSX/Writing/DrawingPlans.h"

#include "SheetXLSX/Drawings/ChartWriter.h"
#include "SheetXLSX/Drawings/DrawingWriter.h"
#include "SheetXLSX/Reading/PartPaths.h"
#include "SheetXLSX/Reading/Relationships.h"

#include "RazadUved/Sheet/Sheet.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace sheetxlsx::WorkbookWriter {

namespace {

using W = razad::ConversionWarning;

template <typename T>
bool startsWith(const std::vector<T>& source, const std::vector<T>& current) {
    // The size test has to come first: std::equal reads as many elements of `current` as `source`
    // holds. An empty source is the beginning of any list, so a sheet read without charts passes
    // whatever charts it has now.
    return current.size() >= source.size() && std::equal(source.begin(), source.end(), current.begin());
}

template <typename T>
std::vector<T> after(const std::vector<T>& list, std::size_t count) {
    // The count is clamped, so one past the end yields an empty list. With five elements and a
    // count of 3, the last two are returned.
    return std::vector<T>(list.begin() + static_cast<std::ptrdiff_t>(std::min(count, list.size())), list.end());
}

// A path without a slash comes back whole, since npos + 1 wraps to 0.
std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void forget(const std::string& path, std::map<std::string, razad::OpaquePart>& keptParts,
            std::set<std::string>& takenPaths) {
    // The two collections go together: a path left in `takenPaths` could not be handed out again,
    // and a part left in `keptParts` would outlive its drawing. A path in neither is no error.
    keptParts.erase(path);
    takenPaths.erase(path);
}

// The warnings of a rebuilt drawing carry the part they concern.
void addRebuiltWarnings(std::vector<W> list, const std::string& sourcePath, WarningSink& warnings) {
    for (auto& warning : list) {
        // Warnings without a context or with another code pass through unchanged.
        if (warning.context && warning.context->code == W::Code::drawingRebuilt()) {
            warning.context->part = sourcePath;
            warning.context->preservation = W::Preservation::notPreserved;
        }
        warnings.add(std::move(warning));
    }
}

}  // namespace

std::int64_t nextPartNumber(const std::set<std::string>& paths, std::string_view prefix) {
    std::int64_t highest = 0;
    // The set is sorted, so the paths sharing the prefix lie side by side and the scan ends at the
    // first one without it.
    for (auto at = paths.lower_bound(std::string(prefix)); at != paths.end() && at->starts_with(prefix); ++at) {
        const std::string_view rest = std::string_view(*at).substr(prefix.size());
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        // Eighteen digits still fit in 64 bits, so the sum below cannot overflow. A path with no
        // digit right after the prefix has no number to count.
        if (digits == 0 || digits > 18) continue;
        std::int64_t number = 0;
        for (std::size_t i = 0; i < digits; ++i) number = number * 10 + (rest[i] - '0');
        // Text order is not number order: "image10.png" sorts before "image9.png", so the last
        // path seen need not carry the highest number.
        highest = std::max(highest, number);
    }
    return highest + 1;
}

DrawingPlans planDrawings(const std::vector<const razad::Sheet*>& sheets, bool keptSource,
                          std::map<std::string, razad::OpaquePart>& keptParts, std::set<std::string>& takenPaths,
                          const razad::Theme* theme, const std::vector<std::string>& indexedColors,
                          WarningSink& warnings) {
    DrawingPlans plans;
    // The counters start past the highest number in use and only go up across the sheets, so the
    // number of a part dropped later is not given out again. With image1.png and image7.jpeg
    // taken, the next picture is number 8, whatever its extension.
    std::int64_t nextImage = nextPartNumber(takenPaths, "xl/media/image");
    std::int64_t nextDrawing = nextPartNumber(takenPaths, "xl/drawings/drawing");
    std::int64_t nextChart = nextPartNumber(takenPaths, "xl/charts/chart");
    const ColorResolver resolver = [theme, &indexedColors](const razad::Color& color) {
        return razad::resolveArgb(color, theme, indexedColors);
    };

    // The drawing a sheet keeps as it came, extended by what was added.
    const auto sourceOf = [&](const razad::Sheet& sheet) -> std::optional<std::string> {
        const auto& kept = sheet.preserved;
        // A path is returned only while its part is in `keptParts`, which the `at` lookups on it
        // depend on.
        if (keptSource && kept.drawingPath && keptParts.contains(*kept.drawingPath)) return kept.drawingPath;
        return std::nullopt;
    };
    const auto extends = [](const razad::Sheet& sheet) {
        const auto& kept = sheet.preserved;
        // Only additions at the end count as extending. With A and B kept, A, B, C passes, while
        // A, C or B, A leads to a rebuild.
        return startsWith(kept.images, sheet.images) && startsWith(kept.charts, sheet.charts) &&
               startsWith(kept.shapes, sheet.shapes);
    };
    // A kept drawing moves its anchors with the rows and columns inserted
    // and deleted since; one that cannot is rebuilt.
    const auto follows = [&](const razad::Sheet& sheet, const std::string& source) {
        const auto& shifts = sheet.preserved.drawingShifts;
        if (shifts.empty()) return true;
        // This is a test with an effect: when the anchors can be moved, the shifted drawing
        // replaces the kept part at once.
        const auto moved = drawingFollowingLines(keptParts.at(source).data(), shifts);
        if (moved) keptParts.insert_or_assign(source, razad::OpaquePart::bytes(*moved));
        return moved.has_value();
    };
    // The parts that drawings kept as they came still name (the pictures
    // their anchors share with drawings written afresh among them).
    std::set<std::string> stillNamed;
    std::vector<char> keeps(sheets.size(), 0);
    // This pass must finish before any part is dropped, because a later sheet's kept drawing may
    // name a picture that an earlier, rebuilt sheet also used.
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const auto source = sourceOf(*sheets[i]);
        // The order matters: `follows` rewrites the part, so it runs last, and only for a drawing
        // that is otherwise fit to be kept.
        keeps[i] = source && extends(*sheets[i]) && follows(*sheets[i], *source);
        if (keeps[i]) stillNamed.insert(sheets[i]->preserved.drawingParts.begin(), sheets[i]->preserved.drawingParts.end());
    }
    // One media part per picture buffer in this save: pictures made of one
    // part of the file (or copied from one another) are written once.
    std::map<const razad::Bytes*, std::string> mediaOfBuffer;

    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const razad::Sheet& sheet = *sheets[i];
        const auto& kept = sheet.preserved;
        const std::optional<std::string> source = sourceOf(sheet);
        // A drawing the worksheet still names but whose part did not come
        // along must not stay linked beside a new one.
        const bool lostSource = keptSource && kept.drawingPath && !source;

        const bool extend = keeps[i] != 0;
        const bool rebuild = source && !extend;
        std::vector<razad::SheetImage> images = sheet.images;
        std::vector<razad::Chart> charts = sheet.charts;
        std::vector<razad::Shape> shapes = sheet.shapes;
        if (extend) {
            // The leading objects equal the kept ones and already stand in the drawing, so only
            // the rest is placed. With two pictures kept and three now, one is added.
            images = after(sheet.images, kept.images.size());
            charts = after(sheet.charts, kept.charts.size());
            shapes = after(sheet.shapes, kept.shapes.size());
        } else if (rebuild) {
            forget(*source, keptParts, takenPaths);
            forget(relationshipsPartPath(*source), keptParts, takenPaths);
            // A part that some kept drawing still names stays, or that drawing would link to
            // nothing.
            for (const auto& path : kept.drawingParts)
                if (!stillNamed.contains(path)) forget(path, keptParts, takenPaths);
            addRebuiltWarnings(rebuiltDrawingWarnings(sheet.name, kept.drawingUnmodelled, std::nullopt), *source,
                               warnings);
        }

        // The order is a rule: one entry per picture, then one per written chart. `place` finds
        // the ids by position.
        std::vector<std::pair<std::string, std::string>> relationships;  // (type suffix, target)
        std::vector<std::string> placedMedia;
        for (const auto& image : images) {
            // Buffers are matched by address, not by content, so equal pictures in separate
            // buffers become separate parts. A repeated picture still gets its own relationship,
            // which keeps the positions aligned.
            if (const auto written = mediaOfBuffer.find(&image.data()); written != mediaOfBuffer.end()) {
                relationships.emplace_back("/image", "../media/" + fileName(written->second));
                continue;
            }
            std::string extension = image.format().rawValue();
            std::string path = "xl/media/image" + std::to_string(nextImage++) + "." + extension;
            while (takenPaths.contains(path)) path = "xl/media/image" + std::to_string(nextImage++) + "." + extension;
            takenPaths.insert(path);
            keptParts.insert_or_assign(path, razad::OpaquePart::bytes(image.data()));
            // Lists just the parts this sheet created, so that a failed splice can take them back
            // without touching media of other sheets.
            placedMedia.push_back(path);
            mediaOfBuffer.emplace(&image.data(), path);
            plans.imageExtensions.insert(std::move(extension));
            relationships.emplace_back("/image", "../media/" + fileName(path));
        }
        std::vector<const razad::Chart*> written;
        std::vector<std::string> placedCharts;
        for (const auto& chart : charts) {
            auto rejection = chartRejection(chart);
            // A chart without an anchor has no place in the drawing and is turned away like a
            // rejected one.
            if (!rejection && !chart.effectiveAnchor()) {
                rejection = "a " + chart.kind.rawValue() + " chart with no series was not written";
            }
            if (rejection) {
                // A rejected chart takes no number and no relationship, so `written` and the chart
                // entries of `relationships` stay in step.
                warnings.add(W::Kind::dropped, W::Subject::objects, sheet.name, *rejection);
                continue;
            }
            std::string path = "xl/charts/chart" + std::to_string(nextChart++) + ".xml";
            while (takenPaths.contains(path)) path = "xl/charts/chart" + std::to_string(nextChart++) + ".xml";
            takenPaths.insert(path);
            keptParts.insert_or_assign(path,
                                       razad::OpaquePart::bytes(razad::copyBytes(razad::asBytes(
                                           chartPartXML(chart, sheet.name)))));
            placedCharts.push_back(path);
            relationships.emplace_back("/chart", "../charts/" + fileName(path));
            written.push_back(&chart);
        }
        if (sheet.drawingInfo && !extend) {
            std::vector<W> simplified = rebuiltDrawingWarnings(sheet.name, {}, sheet.drawingInfo);
            for (auto& warning : simplified) {
                if (warning.context) {
                    warning.context->part = sheet.drawingInfo->part;
                    warning.context->preservation = W::Preservation::partial;
                }
                warnings.add(std::move(warning));
            }
        }
        for (const auto& shape : shapes) {
            // Text boxes are not checked for geometry warnings.
            if (shape.geometry.rawValue() == "textBox") continue;
            if (auto warning = shapeGeometryWarning(shape, sheet.name)) warnings.add(std::move(*warning));
        }

        // Shapes need no relationship, so both lists are checked: a drawing of shapes alone is
        // still written. An extended sheet with nothing added leaves here too, without an entry,
        // and keeps its drawing.
        if (relationships.empty() && shapes.empty()) {
            // Nothing is left to draw, but the old drawing is gone. The entry without a new
            // drawing tells that the source link is given up.
            if (rebuild || lostSource) plans.bySheet[i] = ImagePlan{std::nullopt, true};
            continue;
        }

        auto place = [&](const std::vector<std::string>& ids, std::int64_t firstShapeID, bool extended) {
            std::vector<PlacedPicture> pictures;
            std::vector<PlacedChart> placed;
            for (std::size_t k = 0; k < images.size(); ++k) pictures.push_back({&images[k], ids[k]});
            // Chart ids follow the picture ids: with two pictures, the first chart takes ids[2].
            for (std::size_t k = 0; k < written.size(); ++k) placed.push_back({written[k], ids[images.size() + k]});
            return drawingAnchorList(
                pictures, placed, shapes, firstShapeID, sheet,
                [extended](const std::string& id) { return drawingObjectID(id, extended); }, resolver);
        };

        if (extend) {
            const std::string relsPath = relationshipsPartPath(*source);
            std::optional<razad::Bytes> existing;
            std::optional<razad::Bytes> drawing;
            try {
                // A drawing may have no relationships part yet; `existing` then stays empty and
                // the merge starts from nothing.
                if (const auto at = keptParts.find(relsPath); at != keptParts.end()) existing = at->second.data();
                drawing = keptParts.at(*source).data();
            } catch (const std::exception&) {
                // A part whose bytes cannot be had is treated like a failed splice: it ends in a
                // warning, not in an exception.
                drawing.reset();
            }
            std::optional<MergedRelationships> merged;
            if (drawing) merged = mergeRelationships(relationships, existing);
            std::optional<razad::Bytes> spliced;
            if (merged) {
                // The first shape ID counts kept and added shapes alike: three shapes in the sheet
                // give 5003. A drawing written anew starts at 100.
                const auto anchors = place(merged->ids, static_cast<std::int64_t>(sheet.shapes.size()) + 5000, true);
                spliced = spliceAnchorsIntoDrawing(anchors, *drawing);
            }
            if (spliced) {
                // Both parts are stored only once merge and splice have succeeded, so a failure
                // leaves the kept drawing and its relationships without half of the additions.
                keptParts.insert_or_assign(*source, razad::OpaquePart::bytes(std::move(*spliced)));
                keptParts.insert_or_assign(relsPath, razad::OpaquePart::bytes(std::move(merged->data)));
                takenPaths.insert(relsPath);
            } else {
                warnings.add(unextendedDrawingWarning(relationships.size(), sheet.name));
                // Nothing links the parts placed for the drawing any more.
                for (const auto& path : placedMedia) forget(path, keptParts, takenPaths);
                // The record must forget these parts as well, or a later sheet with the same
                // picture would link to a part that is no longer there.
                std::erase_if(mediaOfBuffer, [&](const auto& entry) {
                    return std::find(placedMedia.begin(), placedMedia.end(), entry.second) != placedMedia.end();
                });
                for (const auto& path : placedCharts) forget(path, keptParts, takenPaths);
                // Emptied so that the insertion below adds no path of a dropped chart.
                placedCharts.clear();
            }
            plans.chartPaths.insert(plans.chartPaths.end(), placedCharts.begin(), placedCharts.end());
            continue;
        }

        std::string path;
        // The old path was released when the source was forgotten, so it is free to be used again
        // and is marked as taken below.
        if (rebuild) {
            path = *source;
        } else {
            do {
                path = "xl/drawings/drawing" + std::to_string(nextDrawing++) + ".xml";
            } while (takenPaths.contains(path));
        }
        takenPaths.insert(path);
        auto merged = mergeRelationships(relationships, std::nullopt);
        // Should the merge give nothing, the ids are filled up as rId1, rId2 and so on, because
        // `place` reads one for each relationship. The relationships text then stays empty.
        std::vector<std::string> ids;
        std::string relsText;
        if (merged) {
            ids = merged->ids;
            relsText.assign(merged->data.begin(), merged->data.end());
        }
        while (ids.size() < relationships.size()) ids.push_back("rId" + std::to_string(ids.size() + 1));
        const auto anchors = place(ids, 100, false);
        plans.chartPaths.insert(plans.chartPaths.end(), placedCharts.begin(), placedCharts.end());
        plans.bySheet[i] =
            ImagePlan{std::make_tuple(path, drawingPartXML(anchors), std::move(relsText)), rebuild || lostSource};
    }
    return plans;
}

}  // namespace sheetxlsx::WorkbookWriter
