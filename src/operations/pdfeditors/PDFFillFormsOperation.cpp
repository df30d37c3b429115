/*
 * Reads the form fields of a PDF into a list of rows, lets the user edit the rows in memory, and
 * writes their values into a copy on saving. documentLoaded() starts the read in the background,
 * and its result ends up either in m_fields or in m_readError. fields() gives the rows to the view
 * in the order of m_fields, and the setters use the same positions as indexes. saveWork() copies
 * the rows and the flatten choice, and pdf::fillForm() produces the document to be written.
 */
#include "operations/pdfeditors/PDFFillFormsOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/Parallel.h"

#include <QFutureWatcher>

#include <variant>

namespace zintu {

ZINTU_OPERATION(PDFFillFormsOperation){
    .id = QStringLiteral("pdf.fill-forms"),
    .title = QStringLiteral("Fill PDF Form"),
    .icon = QStringLiteral("checklist"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("fill form"), QStringLiteral("acroform"), QStringLiteral("fill pdf"),
                 QStringLiteral("form fields")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}, .maximum = 1, .folders = false},
    .view = ZINTU_VIEW("FormFillerEditor"),
};

std::unique_ptr<QObject> PDFFillFormsOperation::makeEditor(const InputList& inputs,
                                                           const QString& outputFolder) {
    // start() is called once the object is complete: during the base class's constructor, virtual
    // calls would not yet reach this editor's overrides.
    auto editor = std::make_unique<pdfeditors::FormFillerEditor>(inputs, outputFolder);
    editor->start();
    return editor;
}

namespace pdfeditors {

namespace {

QString kindName(pdf::FormField::Kind kind) {
    switch (kind) {
        case pdf::FormField::Kind::checkbox:
            return QStringLiteral("checkbox");
        case pdf::FormField::Kind::choice:
            return QStringLiteral("choice");
        case pdf::FormField::Kind::radio:
            return QStringLiteral("radio");
        // Any kind without a case of its own is shown as a text field.
        default:
            return QStringLiteral("text");
    }
}

}  // namespace

// `inputs` must hold at least one file, since first() does not check for an empty list.
FormFillerEditor::FormFillerEditor(const InputList& inputs, const QString& outputFolder)
    : PdfEditor(PDFFillFormsOperation::descriptor.title, QStringLiteral("filled"), pdf::formSaveFailedText(),
                inputs, outputFolder, false),
      m_input(inputs.first()) {}

void FormFillerEditor::documentLoaded() {
    // The fields are read on a worker, like the document: a form of thousands of fields takes a while.
    // A read that fails says why when the form itself is refused, else that the file is no PDF.
    using Read = std::variant<std::vector<pdf::FormField>, QString>;
    // The watcher is a child of the editor and the handler is bound to the editor as well, so
    // closing it during the read drops the result instead of calling into a destroyed object.
    auto* watcher = new QFutureWatcher<Read>(this);
    // Connected before setFuture(), so that a read which ends at once is not missed.
    connect(watcher, &QFutureWatcher<Read>::finished, this, [this, watcher] {
        watcher->deleteLater();
        Read read = watcher->result();
        // Set after a failure too: it tells message() that loading is over, so an empty m_fields
        // no longer means "still reading".
        m_fieldsRead = true;
        if (auto* fields = std::get_if<std::vector<pdf::FormField>>(&read))
            m_fields = std::move(*fields);
        else
            m_readError = std::get<QString>(read);
        Q_EMIT fieldsChanged();
        // hasMarks() answers from m_fields, so its result can change here without any edit by the
        // user.
        marksChanged();
    });
    // The task gets copies of the input and of the fallback text and does not touch the editor,
    // which stays on its own thread.
    watcher->setFuture(parallel::background([input = m_input, unopened = loadFailedText()]() -> Read {
        try {
            return pdf::readFormFields(input);
        } catch (const OperationError& error) {
            // Only an engine failure whose cause is meant to be shown keeps its own message; other
            // operation errors fall back to the general text for a file that failed to load.
            if (error.kind() == OperationError::Kind::engineFailed && error.causeShown())
                return error.userMessage();
            return unopened;
        }
    }));
}

QVariantList FormFillerEditor::fields() const {
    QVariantList list;
    for (const pdf::FormField& field : m_fields) {
        // The name labels the field; its options and text are values, written back as they are.
        list.append(QVariantMap{{QStringLiteral("name"), withEscapedControls(field.name)},
                                {QStringLiteral("kind"), kindName(field.kind)},
                                {QStringLiteral("options"), field.options},
                                {QStringLiteral("text"), field.text},
                                {QStringLiteral("isOn"), field.isOn},
                                {QStringLiteral("selection"), field.selection}});
    }
    return list;
}

QString FormFillerEditor::message() const {
    // The error comes first, because after a failed read m_fields is empty as well and would
    // otherwise be reported as a PDF without fields.
    if (!m_readError.isEmpty()) return withVisibleControls(m_readError);
    if (m_fieldsRead && m_fields.empty()) return QStringLiteral("No fillable form fields found in this PDF.");
    return {};
}

void FormFillerEditor::setFlatten(bool flatten) {
    if (flatten == m_flatten) return;
    m_flatten = flatten;
    Q_EMIT flattenChanged();
}

// Gives null for an index outside the list, which the setters take as "do nothing". The pointer is
// valid only until m_fields is replaced.
pdf::FormField* FormFillerEditor::row(int index) {
    return index >= 0 && size_t(index) < m_fields.size() ? &m_fields[size_t(index)] : nullptr;
}

// The rows are not announced again for an edit: the control that made it shows it already.
void FormFillerEditor::setText(int index, const QString& text) {
    if (pdf::FormField* field = row(index)) field->text = text;
}

void FormFillerEditor::setOn(int index, bool on) {
    if (pdf::FormField* field = row(index)) field->isOn = on;
}

void FormFillerEditor::setSelection(int index, const QString& selection) {
    pdf::FormField* field = row(index);
    // An empty selection clears the choice; any other must be one of the field's options, or the
    // old one stays.
    if (field && (selection.isEmpty() || field->options.contains(selection))) field->selection = selection;
}

SaveWork FormFillerEditor::saveWork() const {
    // A snapshot of the rows, so edits made after this call do not reach the save.
    return [fields = m_fields, flatten = m_flatten](SaveJob& job) {
        // Poppler's copy waits beside the output; a spill that fails names its folder.
        const QString folder = job.context.outputFolderFor(job.input);
        std::shared_ptr<pdf::FilledForm> filled = pdf::fillForm(
            job.input, job.source, pdf::pagesOf(job.source), fields, flatten, folder, folder, job.context);
        // job.output is a plain pointer into `filled`, so the job must hold `filled` as well, or
        // the document would be gone when this function returns.
        job.output = filled->copy.pdf.get();
        job.keepAlive.push_back(filled);
    };
}

}  // namespace pdfeditors

}  // namespace zintu
