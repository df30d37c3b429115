/*
 * Holds one constant table that ties each category to its raw value and display text. Lookups from
 * a category index the table by the enum's number, while the lookup from text scans it row by row.
 * The list of categories is built from the same table and so follows its order.
 */
#include "framework/OperationCategory.h"

#include <array>

namespace zintu {
namespace {

struct CategoryRow {
    OperationCategory category;
    const char* raw;
    const char* displayName;
};

// Rows must stand in the enum's order, because row() uses the enum value as the index: color has
// the value 9, so it must be the tenth row.
constexpr std::array<CategoryRow, 17> kCategories{{
    {OperationCategory::pdf, "pdf", "PDF"},
    {OperationCategory::image, "image", "Image"},
    {OperationCategory::capture, "capture", "Capture"},
    {OperationCategory::audio, "audio", "Audio"},
    {OperationCategory::video, "video", "Video"},
    {OperationCategory::archive, "archive", "Archive"},
    {OperationCategory::text, "text", "Text & Data"},
    {OperationCategory::office, "office", "Office"},
    {OperationCategory::dev, "dev", "Developer"},
    {OperationCategory::color, "color", "Color"},
    {OperationCategory::time, "time", "Time & Units"},
    {OperationCategory::contacts, "contacts", "Contacts"},
    {OperationCategory::subtitles, "subtitles", "Subtitles"},
    {OperationCategory::geo, "geo", "Geo"},
    {OperationCategory::vector, "vector", "Vector"},
    {OperationCategory::utility, "utility", "Utility"},
    {OperationCategory::ai, "ai", "AI"},
}};

const CategoryRow& row(OperationCategory category) { return kCategories[static_cast<size_t>(category)]; }

}  // namespace

const QList<OperationCategory>& allOperationCategories() {
    static const QList<OperationCategory> all = [] {
        QList<OperationCategory> list;
        for (const auto& r : kCategories) list.append(r.category);
        return list;
    }();
    return all;
}

QString rawValue(OperationCategory category) { return QString::fromLatin1(row(category).raw); }

QString displayName(OperationCategory category) { return QString::fromUtf8(row(category).displayName); }

std::optional<OperationCategory> operationCategoryFromRawValue(const QString& raw) {
    for (const auto& r : kCategories) {
        // The comparison is case-sensitive: "pdf" matches, "PDF" gives none.
        if (raw == QLatin1String(r.raw)) return r.category;
    }
    return std::nullopt;
}

}  // namespace zintu
