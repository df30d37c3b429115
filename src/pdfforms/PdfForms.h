#pragma once

// The fillable form of a PDF: its fields as a person fills them in (read with qpdf), and a filled
// copy, the values set through poppler, which draws each widget's appearance in any script its
// fonts cover, and written through the PDF engine's checked writer.

#include "framework/InputFile.h"
#include "framework/OperationContext.h"
#include "framework/OutputWriter.h"
#include "framework/SpillFile.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfFormShape.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace zintu::pdf {

// One field, as a row the person fills in. Push buttons and signature fields have no row.
struct FormField {
    enum class Kind { text, checkbox, choice, radio };
    QString name;  // fully qualified ("address.street"): all the field's widgets share it
    Kind kind = Kind::text;
    // choice: its options in the form's order; radio: the export values of its buttons, each once,
    // in the order the buttons first appear.
    QStringList options;
    QString text;       // text: the value
    bool isOn = false;  // checkbox: ticked
    // choice: the chosen option; radio: the chosen export value, empty while no button is on.
    QString selection;
    // radio: the export value of each of its buttons in document order (page by page, then in
    // each page's annotation order), which is how the save finds the button to turn on.
    QStringList buttonValues;
};

// "report.pdf's form fields are nested more than 32 levels deep."
QString formTooDeepText(const QString& fileName);
// "report.pdf's form lists the same fields too many times."
QString formRepeatsFieldsText(const QString& fileName);
// "report.pdf's form fields are nested in a loop."
QString formLoopsText(const QString& fileName);
// "report.pdf's form is too large to fill."
QString formTooLargeText(const QString& fileName);

// Throws OperationError failedBecause when the form of `pdf` is one poppler cannot fill at a cost that
// follows its size (pdf::formShapeOf()): a field nested more than kMaxFormFieldDepth levels deep,
// down the form's /Kids or up a widget's /Parent (formTooDeepText); fields listed under several
// parents so often that walking every place they are listed would take many times their number
// (formRepeatsFieldsText); a /Parent chain that comes back on itself (formLoopsText), whose name
// poppler would read without end; more than kMaxFormFieldsAndWidgets fields and widgets, or more
// than kMaxFormInheritedBytes of their parents to read again (formTooLargeText).
void refuseUnfillableForm(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages, const QString& fileName);

// The fields of `input` in the order their widgets first appear, page by page and then in each
// page's annotation order, with their present values: a choice without a value starts on its
// first option. No fields when the document has no form. Throws as pdf::openPdfOrThrow() when the
// file cannot be read as a PDF, and as refuseUnfillableForm().
std::vector<FormField> readFormFields(const InputFile& input);

// "Couldn't save the filled form."
QString formSaveFailedText();

// A filled copy ready to be written: the document, read from poppler's output in a spill file,
// which it needs until it is written.
struct FilledForm {
    std::unique_ptr<SpillFile> spill;
    OpenedPdf copy;
};

// The filled copy of writeFilledForm() for a caller that writes it itself: `source` is `input`
// opened afresh (as pdf::openPdfOrThrow() opens it) with its `sourcePages`, and its form no
// longer asks readers to draw the fields; the spill lives in `folder`, where the output goes, and
// its failures name `outputPath`. Throws as writeFilledForm() does, but for the write.
std::unique_ptr<FilledForm> fillForm(const InputFile& input, QPDF& source,
                                     const std::vector<QPDFObjectHandle>& sourcePages,
                                     const std::vector<FormField>& fields, bool flatten,
                                     const QString& folder, const QString& outputPath,
                                     const OperationContext& context);

// Writes a copy of `input` (opened afresh) with `fields` filled in through `writer` and returns
// its final path. Every field is written, changed or not; fields of the list that the document
// does not have are passed over. Each field holds its value itself (not only its widgets), and
// the widgets filled show it: text and choices drawn by poppler, buttons in the state the value
// picks. With `flatten`, every annotation, the filled widgets among them,
// is burned into its page and the copy keeps no form (pdf::flattenAnnotations). Throws
// OperationError: readFailed when the input cannot be read, what refuseUnfillableForm() throws,
// failedBecause with formSaveFailedText() when the values cannot be set or saved, what flattening throws,
// writeFailed when the output cannot be written; and CancellationError. None of them leaves a
// file behind.
QString writeFilledForm(const InputFile& input, const std::vector<FormField>& fields, bool flatten,
                        OutputWriter& writer, const OperationContext& context);

}  // namespace zintu::pdf
