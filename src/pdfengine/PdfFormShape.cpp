#include "pdfengine/PdfFormShape.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace zintu::pdf {

namespace {

// One field on the walk down the form: its kids still to visit, and what is known so far of the
// levels below it and of the places its subtree is reached through.
struct FieldFrame {
    QPDFObjectHandle kids;
    int next = 0;
    std::optional<QPDFObjGen> id;  // none for a field written in place of a reference
    int height = 1;                // levels from this field down to its deepest kid, itself included
    qint64 visits = 1;             // fields of its subtree, each counted every time it is listed
};

struct WalkedField {
    int height = 1;
    qint64 visits = 1;
};

// Visits past this are not counted on: the form is refused long before.
constexpr qint64 kVisitsCounted = qint64(1) << 40;

// What a field's /Parent chain costs a reader that climbs it for every value the field inherits.
struct ParentChain {
    bool tooDeep = false;
    bool looped = false;
    qint64 bytes = 0;  // the parents written as separate objects, each read anew
};

// Whether the field of `node` is a button, as its own or an inherited /FT says.
bool isButton(QPDFObjectHandle node) {
    for (int level = 1; node.isDictionary() && level <= kMaxFormFieldDepth; ++level) {
        QPDFObjectHandle type = node.getKey("/FT");
        if (type.isName()) return type.getName() == "/Btn";
        node = node.getKey("/Parent");
    }
    return false;
}

class FormMeasure {
public:
    // Climbs `node`'s /Parent chain, at most kMaxFormFieldDepth levels.
    ParentChain climb(QPDFObjectHandle node) {
        ParentChain chain;
        std::vector<QPDFObjGen> met;
        for (int level = 1; node.isDictionary(); ++level) {
            if (level > kMaxFormFieldDepth) {
                chain.tooDeep = true;
                return chain;
            }
            if (node.isIndirect()) {
                const QPDFObjGen id = node.getObjGen();
                if (std::find(met.begin(), met.end(), id) != met.end()) {
                    chain.looped = true;
                    return chain;
                }
                met.push_back(id);
                if (level > 1) chain.bytes += writtenSize(node, id);
            }
            node = node.getKey("/Parent");
        }
        return chain;
    }

private:
    // The length of the object as written, taken once for each: what a reader parses each time
    // it reads it.
    qint64 writtenSize(QPDFObjectHandle node, QPDFObjGen id) {
        const auto known = m_sizes.find(id);
        if (known != m_sizes.end()) return known->second;
        const qint64 size = qint64(node.unparseResolved().size());
        m_sizes.emplace(id, size);
        return size;
    }

    std::map<QPDFObjGen, qint64> m_sizes;
};

}  // namespace

FormShape formShapeOf(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages) {
    FormShape shape;
    FormMeasure measure;
    const auto counted = [&](QPDFObjectHandle node) {
        ++shape.fieldsAndWidgets;
        const ParentChain chain = measure.climb(node);
        shape.tooDeep |= chain.tooDeep;
        shape.looped |= chain.looped;
        shape.inheritedBytes = std::min(shape.inheritedBytes + chain.bytes, kMaxFormInheritedBytes + 1);
        return shape.drawable();
    };

    // Down the /Kids from the form's /Fields, depth first, each field walked once: what lies below
    // a field met again is known from the first time, so a field listed in several places costs
    // no more, though the readers walk it again in each of them, and so are counted.
    std::map<QPDFObjGen, WalkedField> walked;
    std::set<QPDFObjGen> onPath;
    std::vector<FieldFrame> path;
    path.push_back({pdf.getRoot().getKey("/AcroForm").getKey("/Fields"), 0, std::nullopt, 0, 0});
    qint64 fields = 0;
    const auto ended = [&](int height, qint64 visits) {
        FieldFrame& parent = path.back();
        parent.height = std::max(parent.height, height + 1);
        parent.visits = std::min(parent.visits + visits, kVisitsCounted);
    };
    while (true) {
        FieldFrame& top = path.back();
        if (top.kids.isArray() && top.next < top.kids.getArrayNItems()) {
            QPDFObjectHandle kid = top.kids.getArrayItem(top.next++);
            if (!kid.isDictionary()) continue;
            const int depth = int(path.size());  // the form's /Fields is level 0
            std::optional<QPDFObjGen> id;
            if (kid.isIndirect()) {
                id = kid.getObjGen();
                if (onPath.count(*id)) continue;  // a loop down the kids: the readers stop there too
                if (const auto known = walked.find(*id); known != walked.end()) {
                    if (depth + known->second.height - 1 > kMaxFormFieldDepth) {
                        shape.tooDeep = true;
                        return shape;
                    }
                    ended(known->second.height, known->second.visits);
                    continue;
                }
                onPath.insert(*id);
            }
            if (depth > kMaxFormFieldDepth) shape.tooDeep = true;
            if (!counted(kid)) return shape;
            ++fields;
            path.push_back({kid.getKey("/Kids"), 0, id, 1, 1});
            continue;
        }
        if (path.size() == 1) break;
        const FieldFrame done = top;
        path.pop_back();
        if (done.id) {
            onPath.erase(*done.id);
            walked[*done.id] = {done.height, done.visits};
        }
        ended(done.height, done.visits);
    }
    // Listed twice at the top, as some writers leave a form, is fine; listed twice at every level
    // doubles the walk with each.
    if (path.front().visits > std::max<qint64>(4 * fields, 10'000)) {
        shape.repeated = true;
        return shape;
    }

    // Widgets outside the tree are fields of their own to the readers, named up their /Parent
    // chains all the same. On their pages, turning a button on looks up every widget there again.
    std::set<QPDFObjGen> widgets;
    qint64 buttonPairs = 0;  // buttons times widgets, on the pages with widgets outside the tree
    for (QPDFObjectHandle page : pages) {
        QPDFObjectHandle annotations = page.getKey("/Annots");
        if (!annotations.isArray()) continue;
        qint64 pageWidgets = 0, buttons = 0;
        bool outside = false;
        for (QPDFObjectHandle annotation : annotations.aitems()) {
            if (!annotation.isDictionary() || !annotation.getKey("/Subtype").isNameAndEquals("/Widget"))
                continue;
            ++pageWidgets;
            if (isButton(annotation)) ++buttons;
            if (annotation.isIndirect()) {
                if (walked.count(annotation.getObjGen())) continue;
                outside = true;
                if (!widgets.insert(annotation.getObjGen()).second) continue;
            }
            if (!counted(annotation)) return shape;
        }
        if (outside) buttonPairs = std::min(buttonPairs + buttons * pageWidgets, kMaxFormButtonLookups + 1);
    }
    const double lookups = double(buttonPairs) * double(shape.fieldsAndWidgets);
    shape.buttonLookups =
        lookups > double(kMaxFormButtonLookups) ? kMaxFormButtonLookups + 1 : qint64(lookups);
    return shape;
}

}  // namespace zintu::pdf
