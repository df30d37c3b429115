#pragma once

// PDFs made in the test: text pages drawn with QPdfWriter (real text in embedded fonts), then
// shaped with qpdf (rotation, boxes, outlines, form fields, encryption).

#include "TestTools.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <stdexcept>

namespace zintu::testing {

// One page per text, each with its text written near the top.
inline QString makeTextPdf(const QString& path, const QStringList& pageTexts,
                           const QPageSize& size = QPageSize(QPageSize::A4)) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPdfWriter writer(path);
    writer.setPageSize(size);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setCreator(QStringLiteral("fixture"));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 18));
    for (qsizetype i = 0; i < pageTexts.size(); ++i) {
        if (i > 0) writer.newPage();
        painter.drawText(QPointF(72, 100), pageTexts[i]);
        painter.drawRect(QRectF(60, 120, 200, 80));
    }
    painter.end();
    if (!QFile::exists(path)) throw std::runtime_error("fixture not written");
    return path;
}

inline QStringList pageTexts(const QString& prefix, int count) {
    QStringList texts;
    for (int i = 1; i <= count; ++i) texts.append(prefix + QStringLiteral(" page ") + QString::number(i));
    return texts;
}

// Opens a fixture with the library for changes the command line cannot make, then writes it back.
template <class Change>
void editPdf(const QString& in, const QString& out, Change change, const char* password = "") {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(QFile::encodeName(in).constData(), password);
    change(pdf);
    // The writer keeps the name's pointer until it is done.
    const QByteArray target = QFile::encodeName(out);
    QPDFWriter writer(pdf, target.constData());
    writer.write();
}

inline QString pdftotext(const QString& path, const QStringList& extra = {}) {
    return QString::fromUtf8(
        mustRun(QStringLiteral("pdftotext"), extra + QStringList{path, QStringLiteral("-")}));
}

inline int pageCount(const QString& path) {
    const QString info = QString::fromUtf8(mustRun(QStringLiteral("pdfinfo"), {path}));
    for (const QString& line : info.split(u'\n')) {
        if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
    }
    return -1;
}

inline int qpdfCheck(const QString& path) {
    return runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode;
}

}  // namespace zintu::testing
