#pragma once

#include "framework/Operation.h"
#include "operations/pdfeditors/PdfEditorFrame.h"
#include "pdfforms/PdfForms.h"

#include <QVariantList>

#include <vector>

namespace zintu {

// The interactive form of one PDF filled in by hand, saved as a filled copy, optionally flattened.
class PDFFillFormsOperation final : public InteractiveOperation {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<QObject> makeEditor(const InputList& inputs, const QString& outputFolder);
};

namespace pdfeditors {

class FormFillerEditor final : public PdfEditor {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by Fill PDF Form")
    // One map a field, in the document's order: "name", "kind" ("text", "checkbox", "choice" or
    // "radio"), "options" (a choice's options, a radio group's export values), "text", "isOn",
    // "selection".
    Q_PROPERTY(QVariantList fields READ fields NOTIFY fieldsChanged)
    Q_PROPERTY(bool hasFields READ hasFields NOTIFY fieldsChanged)
    // What the content shows in place of the fields: why there are none; empty while they load or
    // once there are some.
    Q_PROPERTY(QString message READ message NOTIFY fieldsChanged)
    Q_PROPERTY(bool flatten READ flatten WRITE setFlatten NOTIFY flattenChanged)

public:
    FormFillerEditor(const InputList& inputs, const QString& outputFolder);

    QVariantList fields() const;
    bool hasFields() const { return !m_fields.empty(); }
    QString message() const;
    bool flatten() const { return m_flatten; }
    void setFlatten(bool flatten);

    // Edits of row `row`; they reach the document only when it is saved.
    Q_INVOKABLE void setText(int row, const QString& text);
    Q_INVOKABLE void setOn(int row, bool on);
    Q_INVOKABLE void setSelection(int row, const QString& selection);

    const std::vector<pdf::FormField>& formFields() const { return m_fields; }

Q_SIGNALS:
    void fieldsChanged();
    void flattenChanged();

protected:
    bool hasMarks() const override { return hasFields(); }
    SaveWork saveWork() const override;
    void documentLoaded() override;

private:
    pdf::FormField* row(int index);

    InputFile m_input;
    std::vector<pdf::FormField> m_fields;
    bool m_fieldsRead = false;
    QString m_readError;
    bool m_flatten = false;
};

}  // namespace pdfeditors

}  // namespace zintu
