#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace zintu {

// The families operations are grouped and ranked under, in display order. The raw value of a
// category is its case name.
enum class OperationCategory {
    pdf,
    image,
    capture,
    audio,
    video,
    archive,
    text,
    office,
    dev,
    color,
    time,
    contacts,
    subtitles,
    geo,
    vector,
    utility,
    ai,
};

const QList<OperationCategory>& allOperationCategories();
QString rawValue(OperationCategory category);
QString displayName(OperationCategory category);
// Exactly the seventeen raw values; anything else gives none.
std::optional<OperationCategory> operationCategoryFromRawValue(const QString& raw);

}  // namespace zintu
