#include "ScrivletCore/Tables/TableRenderInfo.h"

#include <QVariant>

namespace scrivlet {

std::optional<QString> TableRenderInfo::formula(qsizetype row, qsizetype column) const {
    if (row < 0 || row >= formulas.size() || column < 0 || column >= formulas[row].size())
        return std::nullopt;
    return formulas[row][column];
}

QString TableRenderInfo::toolTip(qsizetype row, qsizetype column) const {
    const std::optional<QString> stored = formula(row, column);
    return stored ? QStringLiteral("=") + *stored : QString();
}

SharedTableRenderInfo tableRenderInfo(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<SharedTableRenderInfo>())
        return nullptr;
    return value.value<SharedTableRenderInfo>();
}

}  // namespace scrivlet
