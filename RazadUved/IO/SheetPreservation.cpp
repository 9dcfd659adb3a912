/*
 * Words the kind of a kept sheet for messages and hashes the preservation records. Each hash takes
 * in the same members as the defaulted equality, so equal records hash alike.
 */
#include "RazadUved/IO/SheetPreservation.h"

#include "RazadUved/Model/Hashing.h"

namespace razad {

std::string ForeignSheet::kindPhrase() const {
    if (root == "worksheet") return "an unread worksheet";
    if (root == "chartsheet") return "a chart sheet";
    if (root == "dialogsheet") return "a dialog sheet";
    if (root == "macrosheet") return "a macro sheet";
    return "a <" + root + "> sheet";
}

}  // namespace razad

std::size_t std::hash<razad::ForeignSheet>::operator()(const razad::ForeignSheet& f) const noexcept {
    // The body is hashed as one run of text, so the cost grows with the size of the kept part.
    return razad::hashing::all(f.root, f.relationshipType, f.contentType,
                               std::hash<std::string_view>{}(razad::asText(f.body)));
}

std::size_t std::hash<razad::SheetPreservation>::operator()(const razad::SheetPreservation& p) const noexcept {
    // A new member joins the defaulted equality by itself but has to be added here by hand.
    return razad::hashing::all(p.partPath, p.relationshipId, p.sheetId, p.fragments, p.relationships,
                               p.rootAttributes, p.pageSetupRelationshipId, p.comments, p.threads, p.images,
                               p.charts, p.shapes, p.sparklines, p.unmatchedConditionalExtensions, p.drawingPath,
                               p.drawingParts, p.drawingUnmodelled, p.drawingShifts, p.foreignSheet, p.isUnread);
}
