#pragma once

// The fillable form of a PDF: its fields as a person fills them in (read with qpdf), and a filled
// copy, the values set through poppler, which draws each widget's appearance in any script its
// fonts cover, and written through the PDF engine's checked writer.

#include "framework/InputFile.h"
#include "framework/OperationContext.h"
#include "framework/OutputWriter.h"
#include "framework/SpillFile.h"
#include "pdfengine/PdfDocument.h"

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

// The fields of `input` in the order their widgets first appear, page by page and then in each
// page's annotation order, with their present values: a choice without a value starts on its
// first option. No fields when the document has no form. Throws as pdf::openPdfOrThrow() when the
// file cannot be read as a PDF.
std::vector<FormField> readFormFields(const InputFile& input);

// "Couldn't save the filled form."
QString formSaveFailedText();

// A filled copy ready to be written: the document, read from poppler's output in a spill file,
// which it needs until it is written.
struct FilledForm {
    std::unique_ptr<SpillFile> spill;
    OpenedPdf copy;
};

// The filled copy of writeFilledForm() for a caller that writes it itself: the spill lives in
// `folder`, where the output goes, and its failures name `outputPath`. Throws as writeFilledForm()
// does, but for the write.
std::unique_ptr<FilledForm> fillForm(const InputFile& input, const std::vector<FormField>& fields,
                                     bool flatten, const QString& folder, const QString& outputPath,
                                     const OperationContext& context);

// Writes a copy of `input` (opened afresh) with `fields` filled in through `writer` and returns
// its final path. Every field is written, changed or not; fields of the list that the document
// does not have are passed over. With `flatten`, every annotation, the filled widgets among them,
// is burned into its page and the copy keeps no form (pdf::flattenAnnotations). Throws
// OperationError: readFailed when the input cannot be read, failedBecause with
// formSaveFailedText() when the values cannot be set or saved, what flattening throws,
// writeFailed when the output cannot be written; and CancellationError. None of them leaves a
// file behind.
QString writeFilledForm(const InputFile& input, const std::vector<FormField>& fields, bool flatten,
                        OutputWriter& writer, const OperationContext& context);

}  // namespace zintu::pdf
