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
#include <QRandomGenerator>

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

// A PDF written byte by byte, for the damage no writer would make: `objects` are numbered from 1
// (object 1 is the catalog unless the trailer says otherwise) and the cross-reference table
// matches them exactly, so every fault is the one the test put there.
inline QString writeRawPdf(const QString& path, const QList<QByteArray>& objects,
                           const QByteArray& trailerExtra = {}) {
    QByteArray out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " + trailerExtra +
           ">>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    writeFile(path, out);
    return path;
}

inline QByteArray streamObject(const QByteArray& data, const QByteArray& dictionary = {}) {
    return "<< /Length " + QByteArray::number(data.size()) + ' ' + dictionary + ">>\nstream\n" + data +
           "\nendstream";
}

inline QByteArray textContent(const QByteArray& text) {
    return streamObject("BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET");
}

inline const QByteArray kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// One page of `mediaBox` showing `text`. With `catalogNamesPage` the catalog names the page in
// place of its tree, whose root the page's /Parent still leads to.
inline QString makeOnePagePdf(const QString& path, const QByteArray& mediaBox, const QByteArray& text,
                              bool catalogNamesPage = false) {
    return writeRawPdf(path,
                       {"<< /Type /Catalog /Pages " + QByteArray(catalogNamesPage ? "3" : "2") + " 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox +
                            "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                        textContent(text), kHelvetica});
}

// One Letter page drawing an image that declares side × side pixels (200,000 × 200,000 unless
// told) behind a few bytes of data: a renderer that believes the header works through 40
// gigapixels.
inline QString makeHugeImagePdf(const QString& path, int side = 200000) {
    const QByteArray pixels = qCompress(QByteArray(1000, '\0')).mid(4);  // a bare zlib stream
    return writeRawPdf(
        path, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /XObject << /Im1 5 0 R >> >> >>",
               streamObject("q 100 0 0 100 72 600 cm /Im1 Do Q"),
               streamObject(pixels, "/Type /XObject /Subtype /Image /Width " + QByteArray::number(side) +
                                        " /Height " + QByteArray::number(side) +
                                        " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode")});
}

// Random bytes: data no filter can make smaller.
inline QByteArray noise(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : bytes) c = static_cast<char>(generator.bounded(256));
    return bytes;
}

}  // namespace zintu::testing
