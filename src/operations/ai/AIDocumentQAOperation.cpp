/*
 * Runs a question-and-answer chat about one document. Both the reading and each answer run as
 * background tasks that work on copies of the editor's state; their results are posted back to the
 * GUI thread, where loadEnded and answerEnded put them into the editor. The reading leaves chunks,
 * their vectors and a conversation, and until that conversation exists askQuestion does nothing.
 * Closing the sheet cancels the reading through m_work and the answer through m_stopAnswer, a flag
 * made anew for each question.
 */
#include "operations/ai/AIDocumentQAOperation.h"

#include "ai/DocumentQuestions.h"
#include "ai/DocumentText.h"
#include "ai/TextStatistics.h"
#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/Parallel.h"
#include "framework/Progress.h"
#include "operations/ai/AiDocuments.h"
#include "platform/LocalNames.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace zintu {

ZINTU_OPERATION(AIDocumentQAOperation){
    .id = QStringLiteral("ai.document-qa"),
    .title = QStringLiteral("Ask a Document"),
    .icon = QStringLiteral("bubble.left.and.text.bubble.right"),
    .category = OperationCategory::ai,
    .keywords = {QStringLiteral("ask document"), QStringLiteral("chat with file"),
                 QStringLiteral("document q and a"), QStringLiteral("ask pdf"),
                 QStringLiteral("question answer"), QStringLiteral("ask a file")},
    .accepts = readableDocuments(1),
    .view = ZINTU_VIEW("DocumentQASheet"),
};

// Only the first input is used. With no input the path is empty, and start() emits stateChanged
// before the caller has the editor, so a view has to read the properties' current values as well
// as listen for the signal.
std::unique_ptr<QObject> AIDocumentQAOperation::makeEditor(const InputList& inputs, const QString&) {
    auto editor = std::make_unique<DocumentQAEditor>(inputs.isEmpty() ? QString() : inputs.first().path());
    editor->start();
    return editor;
}

QVariant QAMessageList::data(const QModelIndex& index, int role) const {
    // Rejects invalid, out-of-range and child indexes, which keeps the row lookup below within the
    // list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Message& message = m_messages[index.row()];
    switch (role) {
        case IdRole:
            return message.id.toString(QUuid::WithoutBraces);
        case IsUserRole:
            return message.isUser;
        case TextRole:
        case Qt::DisplayRole:
            return message.text;
        default:
            return {};
    }
}

QHash<int, QByteArray> QAMessageList::roleNames() const {
    // QML delegates bind to these names, so changing one here means changing it in the view too.
    return {{IdRole, "messageId"}, {IsUserRole, "isUser"}, {TextRole, "text"}};
}

void QAMessageList::append(bool isUser, const QString& text) {
    // Must come before the list grows. First and last row are inclusive and equal for one message:
    // with 3 messages held, the new one is announced as row 3.
    beginInsertRows({}, int(m_messages.size()), int(m_messages.size()));
    m_messages.append({QUuid::createUuid(), isUser, text});
    endInsertRows();
}

// What the reading hands back: the availability it found, and the document when it read it.
struct DocumentQAEditor::Loaded {
    ModelAvailability availability;
    // Why there is nothing to ask about; empty when the text was read.
    QString unreadable;
    QStringList chunks;
    // One entry per chunk at the same index; an empty entry means that chunk has no vector.
    QList<QList<float>> vectors;
    QString language;
};

// How an answer task ended: with the text to add, or with none (stopped).
struct DocumentQAEditor::Answer {
    // A failure travels here too, as its message, and so appears in the chat as a reply.
    std::optional<QString> text;
};

namespace {

// Hands `work`'s result back to the editor on the GUI thread, if the editor is still there.
template <class Result, class Receive>
void deliver(QPointer<DocumentQAEditor> editor, Result result, Receive receive) {
    // Posted to the application object because the editor may be gone by now. The pointer is
    // tested inside the queued call, on the GUI thread, so the editor can't disappear between the
    // test and its use.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [editor, result = std::move(result), receive] {
            if (editor) receive(*editor, result);
        },
        Qt::QueuedConnection);
}

// The vectors of the chunks, in order; empty ones when no embedding model is set or the server
// cannot give them, so that the questions fall back to their words.
QList<QList<float>> chunkVectorsOf(const LanguageModelService& model, const QStringList& chunks,
                                   const LanguageModelService::Cancelled& cancelled) {
    if (!model.settings().embeddingModel.isEmpty()) {
        try {
            QList<QList<float>> vectors = model.embeddings(chunks, cancelled);
            // A list of another length could pair vectors with the wrong chunks, so it is dropped
            // like a failed call.
            if (vectors.size() == chunks.size()) return vectors;
        } catch (const LanguageModelError&) {
        }
    }
    // For 12 chunks this gives 12 empty vectors: indexes still line up, and askQuestion sees that
    // there is nothing to compare a question with.
    return QList<QList<float>>(chunks.size());
}

}  // namespace

DocumentQAEditor::DocumentQAEditor(const QString& path, QObject* parent) : QObject(parent), m_path(path) {}

DocumentQAEditor::~DocumentQAEditor() {
    // Nobody is left to read what they would produce.
    m_work.progress().cancel();
    // Null when no answer is running. The task shares ownership of the flag, so it can still read
    // it after the editor is destroyed.
    if (m_stopAnswer) m_stopAnswer->store(true);
}

QString DocumentQAEditor::title() const { return AIDocumentQAOperation::descriptor.title; }

void DocumentQAEditor::setQuestion(const QString& question) {
    // Without this, a two-way binding with the text field would emit a change for every echo of
    // the same text.
    if (question == m_question) return;
    m_question = question;
    Q_EMIT questionChanged();
}

void DocumentQAEditor::start() {
    if (m_path.isEmpty()) {
        m_loaded = true;
        Q_EMIT stateChanged();
        return;
    }
    const QPointer<DocumentQAEditor> self(this);
    // The task takes copies and never touches the editor itself, which may be closed while it
    // runs.
    parallel::background([self, path = m_path, context = m_work] {
        const LanguageModelService model;
        const auto cancelled = cancelledBy(context);
        Loaded result;
        result.availability = model.availability(cancelled);
        if (result.availability.isAvailable()) {
            const QString name = fileNameOf(path);
            std::optional<QString> text;
            try {
                text = ai::extractDocumentText(path, context);
            } catch (const OperationError& error) {
                result.unreadable = error.leftOutMessage();
            } catch (const CancellationError&) {
                return;  // the sheet is gone
            } catch (const std::exception&) {
                result.unreadable = QStringLiteral("Couldn't read ") + name + u'.';
            }
            // The model is never asked about nothing: it would answer as if it had read the document.
            if (result.unreadable.isEmpty() && (!text || text->trimmed().isEmpty()))
                result.unreadable = QStringLiteral("Couldn't read any text from ") + name + u'.';
            // Past this test the optional holds text: a missing or blank one has set the
            // unreadable message above.
            if (result.unreadable.isEmpty()) {
                result.chunks = ai::chunkText(*text, ai::documentqa::kChunkLength);
                result.language = ai::documentqa::detectDocumentLanguage(result.chunks);
                // Done once while loading, so that each question later needs only its own vector.
                result.vectors = chunkVectorsOf(model, result.chunks, cancelled);
            }
        }
        deliver(self, std::move(result),
                [](DocumentQAEditor& editor, const Loaded& loaded) { editor.loadEnded(loaded); });
    });
}

void DocumentQAEditor::loadEnded(const Loaded& result) {
    m_availabilityKnown = true;
    m_available = result.availability.isAvailable();
    m_unavailableMessage = result.availability.message;
    if (m_available) {
        m_docName = withEscapedControls(fileNameOf(m_path));
        m_unreadableMessage = withVisibleControls(result.unreadable);
    }
    if (m_available && m_unreadableMessage.isEmpty()) {
        m_chunks = result.chunks;
        m_chunkVectors = result.vectors;
        m_language = result.language;
        // Made only for a document that was read, which is what lets askQuestion through. Every
        // question goes to this same conversation.
        m_conversation = std::make_shared<LanguageModelConversation>(LanguageModelService(),
                                                                     ai::documentqa::instructions());
    }
    m_loaded = true;
    Q_EMIT stateChanged();
}

void DocumentQAEditor::askQuestion() {
    const QString trimmed = m_question.trimmed();
    // The thinking test also keeps two tasks from using the conversation at once.
    if (trimmed.isEmpty() || m_thinking || !m_conversation) return;
    setQuestion({});
    m_messages.append(true, trimmed);
    m_thinking = true;
    // A new flag for each question, so that an earlier Stop can't end this one.
    m_stopAnswer = std::make_shared<std::atomic<bool>>(false);
    Q_EMIT thinkingChanged();

    const QPointer<DocumentQAEditor> self(this);
    parallel::background([self, question = trimmed, conversation = m_conversation, chunks = m_chunks,
                          vectors = m_chunkVectors, stop = m_stopAnswer] {
        const LanguageModelService model;
        const LanguageModelService::Cancelled cancelled = [stop] { return stop->load(); };
        Answer answer;
        try {
            std::optional<QList<float>> questionVector;
            // The question is embedded only if at least one chunk has a vector to compare it with.
            const bool anyVector =
                std::any_of(vectors.begin(), vectors.end(), [](const auto& v) { return !v.isEmpty(); });
            if (anyVector) {
                try {
                    const QList<QList<float>> asked = model.embeddings({question}, cancelled);
                    // If this fails or comes back empty, the question still goes on, without a
                    // vector.
                    if (asked.size() == 1 && !asked.first().isEmpty()) questionVector = asked.first();
                } catch (const LanguageModelError&) {
                }
            }
            const QString excerpts = ai::documentqa::retrieveExcerpts(
                question, questionVector, chunks, vectors, ai::documentqa::kExcerptsPerQuestion);
            answer.text = conversation->ask(ai::documentqa::questionPrompt(excerpts, question), cancelled);
        } catch (const LanguageModelError& error) {
            // A cancelled request leaves the text unset, so no reply is added.
            if (error.kind() != LanguageModelError::Kind::cancelled) answer.text = error.message();
        } catch (const std::exception&) {
            answer.text = LanguageModelError(LanguageModelError::Kind::failed, {}).message();
        }
        // An answer that arrives after Stop is dropped like one that never came.
        if (stop->load()) answer.text.reset();
        deliver(self, std::move(answer),
                [](DocumentQAEditor& editor, const Answer& ended) { editor.answerEnded(ended); });
    });
}

void DocumentQAEditor::answerEnded(const Answer& answer) {
    if (answer.text) m_messages.append(false, *answer.text);
    // Runs for a stopped answer as well; otherwise the sheet would refuse further questions.
    m_thinking = false;
    m_stopAnswer.reset();
    Q_EMIT thinkingChanged();
}

void DocumentQAEditor::stop() {
    // Only raises the flag. The sheet stays in its thinking state until the task notices and
    // answerEnded runs.
    if (m_stopAnswer) m_stopAnswer->store(true);
}

}  // namespace zintu
