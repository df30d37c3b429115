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

#include <memory>
#include <optional>

namespace zintu::pdf {

namespace {

QString utf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A name object's text without its slash.
QString nameText(const std::string& name) { return utf8(name.size() > 1 ? name.substr(1) : std::string()); }

// The state a button's widget shows when it is on: the name of its normal appearance other than
// /Off; empty when it has none.
QString onState(QPDFAnnotationObjectHelper widget) {
    QPDFObjectHandle normal = widget.getObjectHandle().getKey("/AP").getKey("/N");
    if (!normal.isDictionary()) return {};
    for (const std::string& key : normal.getKeys()) {
        if (key != "/Off") return nameText(key);
    }
    return {};
}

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
// qpdf's flattening then looks for that state among the stream's keys, finds none and drops the
// widget with the chosen value: a state only picks among a dictionary of appearances, so it goes.
void dropStatesOfSingleAppearances(const std::vector<QPDFObjectHandle>& pages) {
    for (QPDFObjectHandle page : pages) {
        for (QPDFAnnotationObjectHelper annotation : QPDFPageObjectHelper(page).getAnnotations("/Widget")) {
            QPDFObjectHandle object = annotation.getObjectHandle();
            if (object.getKey("/AP").getKey("/N").isStream()) object.removeKey("/AS");
        }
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

std::vector<FormField> readFormFields(const InputFile& input) {
    const OpenedPdf opened = openPdfOrThrow(input);
    return readingPdf(input, [&] {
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

std::unique_ptr<FilledForm> fillForm(const InputFile& input, const std::vector<FormField>& fields,
                                     bool flatten, const QString& folder, const QString& outputPath,
                                     const OperationContext& context) {
    context.throwIfCancelled();
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(input.path());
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
    if (flatten) {
        PageStamper stamper(*copy.pdf);
        readingPdf(input, [&] {
            dropStatesOfSingleAppearances(copy.tree.pages);
            flattenAnnotations(*copy.pdf, stamper, input.fileName());
            stamper.apply(context, input.fileName());
        });
    }
    return result;
}

QString writeFilledForm(const InputFile& input, const std::vector<FormField>& fields, bool flatten,
                        OutputWriter& writer, const OperationContext& context) {
    const std::unique_ptr<FilledForm> filled =
        fillForm(input, fields, flatten, QFileInfo(writer.path()).absolutePath(), writer.path(), context);
    return writePdf(*filled->copy.pdf, writer, context, formSaveFailedText());
}

}  // namespace zintu::pdf
