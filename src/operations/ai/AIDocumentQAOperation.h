#pragma once

#include "framework/Operation.h"
#include "framework/OperationContext.h"
#include "platform/LanguageModelService.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <memory>

namespace zintu {

// A short conversation with one document in a sheet: each question goes to the language model
// with the three excerpts of the document nearest to it. Writes nothing.
class AIDocumentQAOperation final : public InteractiveOperation {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<QObject> makeEditor(const InputList& inputs, const QString& outputFolder);
};

// The chat of the sheet, oldest first; messages are only ever appended.
class QAMessageList : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role { IdRole = Qt::UserRole + 1, IsUserRole, TextRole };
    struct Message {
        QUuid id;
        bool isUser = false;
        QString text;
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_messages.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void append(bool isUser, const QString& text);
    const QList<Message>& messages() const { return m_messages; }

private:
    QList<Message> m_messages;
};

// The state of the Ask sheet and what its controls do. The document is read once, off the GUI
// thread, when the sheet is made (and only when the model is available); each question is answered
// off it too. Closing the sheet stops both.
class DocumentQAEditor final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by Ask a Document")
    Q_PROPERTY(QString title READ title CONSTANT)
    // The file name once the model is known to be available; empty before and otherwise.
    Q_PROPERTY(QString docName READ docName NOTIFY stateChanged)
    // The model's availability has been read: `available` and `unavailableMessage` hold.
    Q_PROPERTY(bool availabilityKnown READ availabilityKnown NOTIFY stateChanged)
    Q_PROPERTY(bool available READ available NOTIFY stateChanged)
    Q_PROPERTY(QString unavailableMessage READ unavailableMessage NOTIFY stateChanged)
    // Loading has ended, whatever its outcome.
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    // Why the document can't be asked about once it was read (it could not be read, or it holds no
    // text): no question is sent then. Empty while it can be, and before it is read.
    Q_PROPERTY(QString unreadableMessage READ unreadableMessage NOTIFY stateChanged)
    // The document's dominant language ("en" until known, and when none can be told).
    Q_PROPERTY(QString documentLanguage READ documentLanguage NOTIFY stateChanged)
    Q_PROPERTY(bool thinking READ thinking NOTIFY thinkingChanged)
    Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY questionChanged)
    Q_PROPERTY(QAMessageList* messages READ messages CONSTANT)

public:
    // `path` is empty when the sheet was opened without a document.
    explicit DocumentQAEditor(const QString& path, QObject* parent = nullptr);
    ~DocumentQAEditor() override;

    QString title() const;
    QString docName() const { return m_docName; }
    bool availabilityKnown() const { return m_availabilityKnown; }
    bool available() const { return m_available; }
    QString unavailableMessage() const { return m_unavailableMessage; }
    bool loaded() const { return m_loaded; }
    QString unreadableMessage() const { return m_unreadableMessage; }
    QString documentLanguage() const { return m_language; }
    bool thinking() const { return m_thinking; }
    QString question() const { return m_question; }
    void setQuestion(const QString& question);
    QAMessageList* messages() { return &m_messages; }

    // Reads the document; the operation calls it once the editor is made. A document that can't be
    // read, or holds no text, is not asked about: unreadableMessage says why.
    void start();
    // Sends the typed question (Send and Return); nothing while answering, before the document is
    // read, or for a question of blanks.
    Q_INVOKABLE void askQuestion();
    // Stops the answer being produced: no answer is added.
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void stateChanged();
    void thinkingChanged();
    void questionChanged();

private:
    struct Loaded;
    struct Answer;
    void loadEnded(const Loaded& result);
    void answerEnded(const Answer& answer);

    QString m_path;
    QString m_docName;
    bool m_availabilityKnown = false;
    bool m_available = false;
    QString m_unavailableMessage;
    bool m_loaded = false;
    QString m_unreadableMessage;
    QString m_language = QStringLiteral("en");
    QStringList m_chunks;
    QList<QList<float>> m_chunkVectors;
    std::shared_ptr<LanguageModelConversation> m_conversation;
    bool m_thinking = false;
    QString m_question;
    QAMessageList m_messages;
    // Cancelled when the sheet closes: the reading and the answer still running for it stop.
    OperationContext m_work;
    // The running answer's stop.
    std::shared_ptr<std::atomic<bool>> m_stopAnswer;
};

}  // namespace zintu
