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

#include <map>
#include <memory>
#include <optional>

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

// Poppler's writes appended to a spill, gathered first: poppler writes a token at a time, and a
// system call for each would make a long list of options take minutes. A failed write is kept for
// after the conversion.
class SpillDevice final : public QIODevice {
public:
    explicit SpillDevice(SpillFile& spill) : m_spill(spill) {}
    const std::optional<OperationError>& failure() const { return m_failure; }
    void close() override {
        flushGathered();
        QIODevice::close();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        if (m_failure) return -1;
        m_gathered.append(data, length);
        if (m_gathered.size() >= kGathered) flushGathered();
        return m_failure ? -1 : length;
    }

private:
    static constexpr qsizetype kGathered = 1 << 20;

    void flushGathered() {
        if (m_failure || m_gathered.isEmpty()) return;
        try {
            m_spill.append(m_gathered.constData(), size_t(m_gathered.size()));
        } catch (const OperationError& error) {
            m_failure = error;
        }
        m_gathered.clear();
    }

    SpillFile& m_spill;
    QByteArray m_gathered;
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
// group's `buttonIndex`-th button and carries the chosen export value; the others follow. A button
// already in the state asked for is left alone: turning one on has poppler look through every
// widget of the form for each widget of its page, where the page has widgets outside the form.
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
                if (button.state() != field.isOn) button.setState(field.isOn);
            } else if (field.kind == FormField::Kind::radio &&
                       button.buttonType() == Poppler::FormFieldButton::Radio) {
                if (buttonIndex >= field.buttonValues.size())
                    throw saveFailed(QStringLiteral("radio buttons differ"));
                if (!field.selection.isEmpty() && field.buttonValues[buttonIndex] == field.selection &&
                    !button.state())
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

QString formLoopsText(const QString& fileName) {
    return fileName + QStringLiteral("'s form fields are nested in a loop.");
}

QString formTooLargeText(const QString& fileName) {
    return fileName + QStringLiteral("'s form is too large to fill.");
}

void refuseUnfillableForm(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages, const QString& fileName) {
    const FormShape shape = formShapeOf(pdf, pages);
    if (shape.fillable()) return;
    const QString why = shape.tooDeep    ? formTooDeepText(fileName)
                        : shape.repeated ? formRepeatsFieldsText(fileName)
                        : shape.looped   ? formLoopsText(fileName)
                                         : formTooLargeText(fileName);
    throw OperationError::failedBecause(QStringLiteral("form"), why);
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
