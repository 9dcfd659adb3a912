#pragma once

#include "OrvelBramil/Workspace/Standins/CellRange.h"

#include <QString>

#include <optional>

namespace orvel {

// Stand-in for a workbook sheet: its name and the used range of its cells.
class Sheet {
public:
    explicit Sheet(QString name, std::optional<CellRange> usedRange = std::nullopt)
        : name(std::move(name)), usedRange_(usedRange) {}

    QString name;
    // None when the sheet holds no cells.
    std::optional<CellRange> usedRange() const { return usedRange_; }

private:
    std::optional<CellRange> usedRange_;
};

}  // namespace orvel
