#pragma once

// Answering questions about one document: the excerpts a question is sent with, chosen by the
// similarity of their embeddings to the question's, else by the words they share with it, else the
// first ones; and the fixed text around them. The excerpts are the document's, so the prompt marks
// them as untrusted data.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zintu::ai::documentqa {

// The document is cut into chunks of at most this many characters.
inline constexpr qsizetype kChunkLength = 2000;
// Excerpts sent with each question.
inline constexpr int kExcerptsPerQuestion = 3;

// What the model is told before the conversation.
QString instructions();

// The whole prompt of one question: the excerpts between their markers, then the question.
QString questionPrompt(const QString& excerpts, const QString& question);

// The cosine of the angle between the two vectors; −1 when their lengths differ or either is zero.
double cosineSimilarity(const QList<float>& a, const QList<float>& b);

// The `k` chunks that hold most of the question's distinct words of at least three letters (case
// ignored), best first, equal scores in chunk order; chunks holding none are left out.
QStringList keywordMatches(const QString& question, const QStringList& chunks, int k);

// The language of the first four chunks; "en" when none can be told.
QString detectDocumentLanguage(const QStringList& chunks);

// The excerpt text of one question: the `k` chunks whose vectors are nearest the question's (chunks
// without a vector take no part), else keywordMatches, else the first `k` chunks; joined by the
// excerpt separator. `chunkVectors` runs in step with `chunks`; `questionVector` is none when the
// question has no embedding.
QString retrieveExcerpts(const QString& question, const std::optional<QList<float>>& questionVector,
                         const QStringList& chunks, const QList<QList<float>>& chunkVectors, int k);

}  // namespace zintu::ai::documentqa
