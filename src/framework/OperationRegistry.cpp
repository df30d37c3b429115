/*
 * Holds pointers to the registered operation types twice, in a list that gives the order and a
 * hash that finds ids, and ranks them for a set of inputs. Ranking filters with canRun, then
 * tallies the inputs by category to decide which types move to the front.
 */
#include "framework/OperationRegistry.h"

#include <array>

namespace zintu {

OperationRegistry& OperationRegistry::shared() {
    static OperationRegistry registry;
    return registry;
}

void OperationRegistry::registerType(const OperationType& type) {
    if (m_byID.contains(type.id())) return;
    // Only the address is kept, so the type must outlive the registry.
    m_operations.append(&type);
    m_byID.insert(type.id(), &type);
}

QList<const OperationType*> OperationRegistry::applicableOperations(const InputList& inputs) const {
    QList<const OperationType*> accepting;
    for (const OperationType* type : m_operations) {
        if (type->canRun(inputs)) accepting.append(type);
    }
    const auto dominant = dominantCategory(inputs);
    if (!dominant) return accepting;
    // Stable, so registration order survives within both groups.
    std::stable_partition(accepting.begin(), accepting.end(),
                          [&](const OperationType* type) { return type->metadata.category == *dominant; });
    return accepting;
}

std::optional<OperationCategory> OperationRegistry::dominantCategory(const InputList& inputs) {
    static constexpr std::array<std::pair<UniformType, OperationCategory>, 7> kCounted{{
        {UniformType::PDF, OperationCategory::pdf},
        {UniformType::Image, OperationCategory::image},
        {UniformType::Movie, OperationCategory::video},
        {UniformType::Video, OperationCategory::video},
        {UniformType::Audio, OperationCategory::audio},
        {UniformType::Archive, OperationCategory::archive},
        {UniformType::GZip, OperationCategory::archive},
    }};
    // Indexed by the category's enum value, which must stay below 17.
    std::array<int, 17> counts{};
    bool counted = false;
    for (const InputFile& file : inputs) {
        for (const auto& [uniformType, category] : kCounted) {
            if (file.contentType().conformsTo(uniformType)) {
                ++counts[static_cast<size_t>(category)];
                counted = true;
                // One count per file, even if it conforms to several rows.
                break;
            }
        }
    }
    // With all counts zero, max_element would pick index 0 as if it had won.
    if (!counted) return std::nullopt;
    // max_element keeps the first of equal counts: the category declared first wins a tie.
    const auto best = std::max_element(counts.begin(), counts.end());
    // Two PDFs and one image give pdf.
    return static_cast<OperationCategory>(best - counts.begin());
}

}  // namespace zintu
