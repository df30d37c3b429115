#include "pdfforms/PdfForms.h"

#include "framework/OperationError.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfFlatten.h"
#include "pdfengine/PdfWrite.h"

#include <poppler-form.h>
#include <poppler-qt6.h>

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QFileInfo>
#include <QHash>
#include <QIODevice>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace zintu::pdf {

namespace {

QString utf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A name object's text without its slash.
QString nameText(const std::string& name) { return utf8(name.size() > 1 ? name.substr(1) : std::string()); }

// What the field's widgets give a row, or none for the fields nobody fills in (push buttons,
// signatures, fields of no known type).
std::optional<FormField> fieldOf(QPDFFormFieldObjectHelper field, const QString& name) {
    FormField row;
    row.name = name;
    if (field.isText()) {
        row.kind = FormField::Kind::text;
        row.text = utf8(field.getValueAsString());
    } else if (field.isCheckbox()) {
        row.kind = FormField::Kind::checkbox;
        QPDFObjectHandle value = field.getValue();
        row.isOn = value.isName() && value.getName() != "/Off";
    } else if (field.isRadioButton()) {
        row.kind = FormField::Kind::radio;
        QPDFObjectHandle value = field.getValue();
        if (value.isName() && value.getName() != "/Off") row.selection = nameText(value.getName());
    } else if (field.isChoice()) {
        row.kind = FormField::Kind::choice;
        for (const std::string& choice : field.getChoices()) row.options.append(utf8(choice));
        row.selection = utf8(field.getValueAsString());
        if (row.selection.isEmpty() && !row.options.isEmpty()) row.selection = row.options.first();
    } else {
        return std::nullopt;
    }
    return row;
}

// Poppler's writes appended to a spill; a failed write is kept for after the conversion.
class SpillDevice final : public QIODevice {
public:
    explicit SpillDevice(SpillFile& spill) : m_spill(spill) {}
    const std::optional<OperationError>& failure() const { return m_failure; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        if (m_failure) return -1;
        try {
            m_spill.append(data, size_t(length));
        } catch (const OperationError& error) {
            m_failure = error;
            return -1;
        }
        return length;
    }

private:
    SpillFile& m_spill;
    std::optional<OperationError> m_failure;
};

// Poppler gives the choice widgets it draws one appearance stream and yet names a state (/AS /N).
// A reader that goes by the state (qpdf among them, flattening too) then looks for it among the
// stream's keys, finds none and shows nothing: a state only picks among a dictionary of
// appearances, so it goes.
void dropStatesOfSingleAppearances(const std::vector<QPDFObjectHandle>& pages) {
    for (QPDFObjectHandle page : pages) {
        for (QPDFAnnotationObjectHelper annotation : QPDFPageObjectHelper(page).getAnnotations("/Widget")) {
            QPDFObjectHandle object = annotation.getObjectHandle();
            if (object.getKey("/AP").getKey("/N").isStream()) object.removeKey("/AS");
        }
    }
}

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

// Whether `node`'s /Parent chain runs more than kMaxFormFieldDepth levels up. A chain that comes
// back on itself ends there, as the readers end it.
bool parentChainTooDeep(QPDFObjectHandle node) {
    std::vector<QPDFObjGen> chain;
    for (int level = 1; node.isDictionary(); ++level) {
        if (level > kMaxFormFieldDepth) return true;
        if (node.isIndirect()) {
            if (std::find(chain.begin(), chain.end(), node.getObjGen()) != chain.end()) return false;
            chain.push_back(node.getObjGen());
        }
        node = node.getKey("/Parent");
    }
    return false;
}

// The name a button's widget shows when it is on, as its normal appearances key it: the key
// other than /Off; empty when it has none.
std::string onStateKey(QPDFAnnotationObjectHelper widget) {
    QPDFObjectHandle normal = widget.getObjectHandle().getKey("/AP").getKey("/N");
    if (!normal.isDictionary()) return {};
    for (const std::string& key : normal.getKeys()) {
        if (key != "/Off") return key;
    }
    return {};
}

// onStateKey() without its slash.
QString onState(QPDFAnnotationObjectHelper widget) { return nameText(onStateKey(widget)); }

// Poppler leaves the value of a field whose widgets are kids of their own on each widget, and the
// field as it was: readers that go by the field show the old value. Each filled field takes its
// value itself (the merged field and widget, or the parent of its widgets, which then carry none),
// and each button widget shows the state that value picks. Poppler has drawn the text and choice
// widgets it filled; when a form left appearances to the reader (`readerDraws`), it keeps doing so
// only while a widget it drew none for is left.
void settleValues(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages,
                  const QHash<QString, const FormField*>& byName, bool readerDraws) {
    dropStatesOfSingleAppearances(pages);
    QPDFAcroFormDocumentHelper form(pdf);
    // A button field's value, once a widget of it is on, is not taken back by the next one.
    std::map<QPDFObjGen, bool> buttonOn;
    bool undrawn = false;
    for (QPDFObjectHandle page : pages) {
        for (QPDFAnnotationObjectHelper widget :
             form.getWidgetAnnotationsForPage(QPDFPageObjectHelper(page))) {
            QPDFObjectHandle object = widget.getObjectHandle();
            QPDFFormFieldObjectHelper helper = form.getFieldForAnnotation(widget);
            if ((helper.isText() || helper.isChoice()) && !widget.getAppearanceStream("/N").isStream())
                undrawn = true;
            const FormField* field = byName.value(utf8(helper.getFullyQualifiedName()));
            if (!field) continue;
            QPDFObjectHandle parent = object.getKey("/Parent");
            const bool separate = !object.hasKey("/T") && parent.isDictionary();
            QPDFObjectHandle owner = separate ? parent : object;
            if (separate) object.removeKey("/V");

            bool button = false;
            bool on = false;
            QPDFObjectHandle value;
            switch (field->kind) {
                case FormField::Kind::text:
                    value = textString(field->text);
                    break;
                case FormField::Kind::choice:
                    value = textString(field->selection);
                    break;
                case FormField::Kind::checkbox:
                case FormField::Kind::radio: {
                    button = true;
                    const std::string state = onStateKey(widget);
                    on = !state.empty() &&
                         (field->kind == FormField::Kind::checkbox
                              ? field->isOn
                              : !field->selection.isEmpty() && nameText(state) == field->selection);
                    value = QPDFObjectHandle::newName(on ? state : "/Off");
                    if (object.getKey("/AP").getKey("/N").isDictionary()) object.replaceKey("/AS", value);
                    break;
                }
            }
            if (button && owner.isIndirect()) {
                bool& ownerOn = buttonOn[owner.getObjGen()];
                if (ownerOn) continue;
                ownerOn = on;
            }
            owner.replaceKey("/V", value);
        }
    }
    QPDFObjectHandle acroForm = pdf.getRoot().getKey("/AcroForm");
    if (acroForm.isDictionary()) {
        if (readerDraws && undrawn)
            acroForm.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
        else
            acroForm.removeKey("/NeedAppearances");
    }
}

OperationError saveFailed(const QString& why) {
    return OperationError::failedBecause(QStringLiteral("form: ") + why, formSaveFailedText());
}

// Sets one poppler widget to its field's value. A radio button is turned on when it is the
// group's `buttonIndex`-th button and carries the chosen export value; the others follow.
void setWidget(Poppler::FormField& widget, const FormField& field, int buttonIndex) {
    switch (widget.type()) {
        case Poppler::FormField::FormText:
            if (field.kind == FormField::Kind::text)
                static_cast<Poppler::FormFieldText&>(widget).setText(field.text);
            return;
        case Poppler::FormField::FormChoice:
            if (field.kind == FormField::Kind::choice) {
                auto& choice = static_cast<Poppler::FormFieldChoice&>(widget);
                const qsizetype index = choice.choices().indexOf(field.selection);
                choice.setCurrentChoices(index >= 0 ? QList<int>{int(index)} : QList<int>{});
            }
            return;
        case Poppler::FormField::FormButton: {
            auto& button = static_cast<Poppler::FormFieldButton&>(widget);
            if (field.kind == FormField::Kind::checkbox &&
                button.buttonType() == Poppler::FormFieldButton::CheckBox) {
                button.setState(field.isOn);
            } else if (field.kind == FormField::Kind::radio &&
                       button.buttonType() == Poppler::FormFieldButton::Radio) {
                if (buttonIndex >= field.buttonValues.size())
                    throw saveFailed(QStringLiteral("radio buttons differ"));
                if (!field.selection.isEmpty() && field.buttonValues[buttonIndex] == field.selection)
                    button.setState(true);
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace

QString formTooDeepText(const QString& fileName) {
    return fileName + QStringLiteral("'s form fields are nested more than ") +
           QString::number(kMaxFormFieldDepth) + QStringLiteral(" levels deep.");
}

QString formRepeatsFieldsText(const QString& fileName) {
    return fileName + QStringLiteral("'s form lists the same fields too many times.");
}

void refuseUnfillableForm(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages, const QString& fileName) {
    const auto refuse = [&](const QString& why) {
        return OperationError::failedBecause(QStringLiteral("form"), why);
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
                if (onPath.count(*id)) continue;  // a loop: the readers stop there too
                if (const auto known = walked.find(*id); known != walked.end()) {
                    if (depth + known->second.height - 1 > kMaxFormFieldDepth)
                        throw refuse(formTooDeepText(fileName));
                    ended(known->second.height, known->second.visits);
                    continue;
                }
                onPath.insert(*id);
            }
            if (depth > kMaxFormFieldDepth || parentChainTooDeep(kid))
                throw refuse(formTooDeepText(fileName));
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
    if (path.front().visits > std::max<qint64>(4 * fields, 10'000))
        throw refuse(formRepeatsFieldsText(fileName));

    // Widgets outside the tree still have their names read up their /Parent chain.
    for (QPDFObjectHandle page : pages) {
        QPDFObjectHandle annotations = page.getKey("/Annots");
        if (!annotations.isArray()) continue;
        for (QPDFObjectHandle annotation : annotations.aitems()) {
            if (annotation.isDictionary() && annotation.getKey("/Subtype").isNameAndEquals("/Widget") &&
                parentChainTooDeep(annotation))
                throw refuse(formTooDeepText(fileName));
        }
    }
}

std::vector<FormField> readFormFields(const InputFile& input) {
    const OpenedPdf opened = openPdfOrThrow(input);
    return readingPdf(input, [&] {
        refuseUnfillableForm(*opened.pdf, opened.tree.pages, input.fileName());
        std::vector<FormField> fields;
        if (!opened.pdf->getRoot().getKey("/AcroForm").isDictionary()) return fields;
        QPDFAcroFormDocumentHelper form(*opened.pdf);
        QHash<QString, qsizetype> rows;  // name → index in `fields`, -1 for a field without a row
        for (QPDFObjectHandle page : opened.tree.pages) {
            for (QPDFAnnotationObjectHelper widget :
                 form.getWidgetAnnotationsForPage(QPDFPageObjectHelper(page))) {
                QPDFFormFieldObjectHelper field = form.getFieldForAnnotation(widget);
                const QString name = utf8(field.getFullyQualifiedName());
                if (name.isEmpty()) continue;
                auto row = rows.constFind(name);
                if (row == rows.constEnd()) {
                    std::optional<FormField> made = fieldOf(field, name);
                    row = rows.insert(name, made ? qsizetype(fields.size()) : -1);
                    if (made) fields.push_back(std::move(*made));
                }
                if (*row < 0) continue;
                FormField& made = fields[size_t(*row)];
                if (made.kind != FormField::Kind::radio) continue;
                const QString value = onState(widget);
                made.buttonValues.append(value);
                if (!value.isEmpty() && !made.options.contains(value)) made.options.append(value);
            }
        }
        return fields;
    });
}

QString formSaveFailedText() { return QStringLiteral("Couldn't save the filled form."); }

std::unique_ptr<FilledForm> fillForm(const InputFile& input, QPDF& source,
                                     const std::vector<QPDFObjectHandle>& sourcePages,
                                     const std::vector<FormField>& fields, bool flatten,
                                     const QString& folder, const QString& outputPath,
                                     const OperationContext& context) {
    context.throwIfCancelled();
    // Poppler reads the very document qpdf checked, and draws the appearance of each field it
    // fills only when the form does not leave appearances to the reader.
    bool readerDraws = false;
    QByteArray checked;
    readingPdf(input, [&] {
        refuseUnfillableForm(source, sourcePages, input.fileName());
        QPDFObjectHandle acroForm = source.getRoot().getKey("/AcroForm");
        if (acroForm.isDictionary()) {
            QPDFObjectHandle need = acroForm.getKey("/NeedAppearances");
            readerDraws = need.isBool() && need.getBoolValue();
            acroForm.removeKey("/NeedAppearances");
        }
        checked = memoryCopy(source);
    });
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(checked);
    if (!document || document->isLocked())
        throw OperationError::readFailed(input.url, QStringLiteral("Not a readable PDF"));

    QHash<QString, const FormField*> byName;
    for (const FormField& field : fields) byName.insert(field.name, &field);
    QHash<QString, int> buttonsSeen;  // radio buttons met so far, by group
    for (int i = 0; i < document->numPages(); ++i) {
        context.throwIfCancelled();
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        if (!page) throw saveFailed(QStringLiteral("a page cannot be read"));
        for (const std::unique_ptr<Poppler::FormField>& widget : page->formFields()) {
            const QString name = widget->fullyQualifiedName();
            const FormField* field = byName.value(name);
            if (!field) continue;
            int buttonIndex = -1;
            if (field->kind == FormField::Kind::radio) buttonIndex = buttonsSeen[name]++;
            setWidget(*widget, *field, buttonIndex);
        }
    }
    for (const FormField& field : fields) {
        if (field.kind == FormField::Kind::radio &&
            buttonsSeen.value(field.name) != field.buttonValues.size())
            throw saveFailed(QStringLiteral("radio buttons differ"));
    }

    // Poppler's copy waits in a spill beside the output, then goes out through qpdf, read back
    // before it takes its name like every PDF.
    auto result = std::make_unique<FilledForm>();
    result->spill = std::make_unique<SpillFile>(folder, outputPath);
    SpillDevice device(*result->spill);
    device.open(QIODevice::WriteOnly);
    const std::unique_ptr<Poppler::PDFConverter> converter = document->pdfConverter();
    converter->setPDFOptions(Poppler::PDFConverter::WithChanges);
    converter->setOutputDevice(&device);
    const bool converted = converter->convert();
    device.close();
    if (device.failure()) throw *device.failure();
    if (!converted) throw saveFailed(QStringLiteral("poppler did not write"));
    context.throwIfCancelled();

    result->copy = tryOpenPdf(result->spill->openablePath());
    OpenedPdf& copy = result->copy;
    if (copy.status != OpenStatus::opened) throw saveFailed(QStringLiteral("the filled copy does not read"));
    readingPdf(input, [&] { settleValues(*copy.pdf, copy.tree.pages, byName, readerDraws); });
    if (flatten) {
        PageStamper stamper(*copy.pdf);
        readingPdf(input, [&] {
            flattenAnnotations(*copy.pdf, stamper, input.fileName());
            stamper.apply(context, input.fileName());
        });
    }
    return result;
}

QString writeFilledForm(const InputFile& input, const std::vector<FormField>& fields, bool flatten,
                        OutputWriter& writer, const OperationContext& context) {
    const OpenedPdf source = openPdfOrThrow(input);
    const std::unique_ptr<FilledForm> filled =
        fillForm(input, *source.pdf, source.tree.pages, fields, flatten,
                 QFileInfo(writer.path()).absolutePath(), writer.path(), context);
    return writePdf(*filled->copy.pdf, writer, context, formSaveFailedText());
}

}  // namespace zintu::pdf
