#pragma once

#include "framework/Operation.h"

#include <QHash>
#include <QList>
#include <optional>

namespace zintu {

// The one list of operation types, in the order they are offered. Filled once at start-up on the
// GUI thread, read-only afterwards.
class OperationRegistry {
public:
    static OperationRegistry& shared();
    OperationRegistry() = default;

    // The first registration of an id wins; later ones change nothing.
    void registerType(const OperationType& type);
    template <class T>
    void add() {
        registerType(OperationType::of<T>());
    }

    const QList<const OperationType*>& operations() const { return m_operations; }
    // Exact, case-sensitive.
    const OperationType* byID(const QString& id) const { return m_byID.value(id, nullptr); }

    // The types that accept these inputs, those of the inputs' dominant category first.
    QList<const OperationType*> applicableOperations(const InputList& inputs) const;
    // The category most inputs belong to (PDF, image, video, audio or archive). On a tie the
    // category listed first in OperationCategory wins, so the answer is the same on every launch.
    static std::optional<OperationCategory> dominantCategory(const InputList& inputs);

private:
    QList<const OperationType*> m_operations;
    QHash<QString, const OperationType*> m_byID;
};

}  // namespace zintu
