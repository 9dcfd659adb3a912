#pragma once

// Stand-in for the preservation store of the spreadsheet I/O framework until it
// exists: only the member the cell model's kept metadata refers to. Replace
// this file (and its include) with the real store.

#include "RazadUved/Model/CellMetadata.h"

namespace razad {

struct PreservationStore {
    // The identity of the workbook's kept cell-metadata part.
    MetadataSourceIdentity cellMetadataSourceID;
};

}  // namespace razad
