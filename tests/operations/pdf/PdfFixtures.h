#pragma once

// PDFs made in the test: text pages drawn with QPdfWriter (real text in embedded fonts), then
// shaped with qpdf (rotation, boxes, outlines, form fields, encryption).

#include "TestTools.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// Three pages: a text field, a text field with widgets on pages 1 and 3, a check box, a radio group
// of three, a combo box, a list, a push button and a signature field. With `needAppearances`, the
// form leaves drawing the fields to the reader.
inline QString makeFormPdf(const QString& path, bool needAppearances = false) {
    auto widget = [](int page, int y, const QByteArray& keys) -> QByteArray {
        return "<< /Type /Annot /Subtype /Widget /P " + QByteArray::number(page) + " 0 R /Rect [72 " +
               QByteArray::number(y) + " 300 " + QByteArray::number(y + 20) + "] " + keys + " >>";
    };
    auto states = [](const char* on) -> QByteArray {
        return " /AP << /N << /" + QByteArray(on) + " 8 0 R /Off 9 0 R >> >> /AS /Off";
    };
    auto page = [](const QByteArray& annots) -> QByteArray {
        return "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Resources << /Font << /Helv 5 0 R >> >> "
               "/Annots [" +
               annots + "] >>";
    };
    return writeRawPdf(
        path,
        {
            // 1 catalog, 2 pages, 3, 4 and 6 the pages, 5 font, 7 content, 8 and 9 a button's looks
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R "
            "16 0 R 17 0 R] /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >>" +
                QByteArray(needAppearances ? " /NeedAppearances true" : "") + " >> >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] /Count 3 /MediaBox [0 0 612 792] >>",
            page("10 0 R 18 0 R 12 0 R"),
            page("20 0 R 21 0 R 22 0 R 14 0 R 15 0 R 16 0 R 17 0 R"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
            page("19 0 R"),
            streamObject("BT /Helv 12 Tf 72 760 Td (Form) Tj ET"),
            streamObject("0 0 1 rg 2 2 16 16 re f", "/Type /XObject /Subtype /Form /BBox [0 0 20 20]"),
            streamObject("", "/Type /XObject /Subtype /Form /BBox [0 0 20 20]"),
            // 10 name, 11 city (widgets 18, 19), 12 agree, 13 size (buttons 20-22), 14 colour,
            // 15 fruit, 16 reset, 17 signature
            widget(3, 700, "/FT /Tx /T (name) /V (Ann) /DA (/Helv 10 Tf 0 g)"),
            "<< /FT /Tx /T (city) /DA (/Helv 10 Tf 0 g) /Kids [18 0 R 19 0 R] >>",
            widget(3, 600, "/FT /Btn /T (agree) /V /Off" + states("Yes")),
            "<< /FT /Btn /Ff 49152 /T (size) /V /L /Kids [20 0 R 21 0 R 22 0 R] >>",
            widget(4, 500,
                   "/FT /Ch /Ff 131072 /T (colour) /Opt [(Red) (Green) (Blue)] /DA (/Helv 10 Tf 0 g)"),
            widget(4, 450,
                   "/FT /Ch /T (fruit) /Opt [(Apple) (Banana) (Cherry)] /V (Cherry) /DA (/Helv 10 Tf 0 g)"),
            widget(4, 400, "/FT /Btn /Ff 65536 /T (reset)"),
            widget(4, 350, "/FT /Sig /T (signature)"),
            widget(3, 650, "/Parent 11 0 R"),
            widget(6, 650, "/Parent 11 0 R"),
            widget(4, 700, "/Parent 13 0 R" + states("S")),
            widget(4, 670, "/Parent 13 0 R" + states("M")),
            widget(4, 640, "/Parent 13 0 R" + states("L").replace("/AS /Off", "/AS /L")),
        });
}

// How the fields of makeNestedFormPdf() hang together.
enum class Nesting {
    chain,       // each field the one kid of the field above
    repeated,    // each field listed twice among the kids of the field above
    parents,     // the form lists the text field alone; its /Parent chain climbs the other fields
    loop,        // a chain whose last parent also lists the top field among its kids
    parentLoop,  // as parents, and the top field's /Parent is the leaf's: the chain comes round
};

// One page and one text field, "leaf", at the bottom of `depth` levels of fields nested as
// `nesting` says ("f0.f1.….leaf" for a chain); the leaf is its own widget.
inline QString makeNestedFormPdf(const QString& path, int depth, Nesting nesting = Nesting::chain) {
    // 1 catalog, 2 pages, 3 page, 4 font, 5 content, 6 … the fields from the top down.
    const auto ref = [](int level) -> QByteArray { return QByteArray::number(6 + level) + " 0 R"; };
    const int leaf = depth - 1;
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" +
            ref(nesting == Nesting::parents || nesting == Nesting::parentLoop ? leaf : 0) +
            "] /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /Helv 4 0 R >> >> /Annots [" +
            ref(leaf) + "] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        streamObject("BT /Helv 12 Tf 72 760 Td (Nested) Tj ET"),
    };
    objects.reserve(5 + depth);
    for (int level = 0; level < leaf; ++level) {
        QByteArray kids;
        if (nesting == Nesting::repeated)
            kids = ref(level + 1) + ' ' + ref(level + 1);
        else if (nesting == Nesting::loop && level == leaf - 1)
            kids = ref(level + 1) + ' ' + ref(0);
        else if (nesting != Nesting::parents && nesting != Nesting::parentLoop)
            kids = ref(level + 1);
        QByteArray parent;
        if (level > 0)
            parent = " /Parent " + ref(level - 1);
        else if (nesting == Nesting::parentLoop)
            parent = " /Parent " + ref(leaf - 1);
        objects.append("<< /T (f" + QByteArray::number(level) + ")" + parent +
                       (kids.isEmpty() ? QByteArray() : " /Kids [" + kids + "]") + " >>");
    }
    objects.append(
        "<< /Type /Annot /Subtype /Widget /P 3 0 R /Rect [72 700 300 720] /FT /Tx /T (leaf) "
        "/DA (/Helv 10 Tf 0 g)" +
        (leaf > 0 ? " /Parent " + ref(leaf - 1) : QByteArray()) + " >>");
    return writeRawPdf(path, objects);
}

// One page with `widgets` widgets: of one text field "wide", or with `choices` above 0 of one
// combo box of that many choices ("Option 1" …), its first chosen; or with `separate` as many
// text fields "f0", "f1" … of one widget each.
inline QString makeWideFormPdf(const QString& path, int widgets, int choices = 0, bool separate = false) {
    // 1 catalog, 2 pages, 3 page, 4 font, 5 the field, 6 … the widgets.
    QByteArray refs;
    for (int i = 0; i < widgets; ++i) refs += QByteArray::number(6 + i) + " 0 R ";
    QByteArray field = "<< /T (wide) /FT /Tx /Kids [" + refs + "] >>";
    if (choices > 0) {
        QByteArray options;
        for (int i = 1; i <= choices; ++i) options += "(Option " + QByteArray::number(i) + ") ";
        field =
            "<< /T (wide) /FT /Ch /Ff 131072 /V (Option 1) /Kids [" + refs + "] /Opt [" + options + "] >>";
    }
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + (separate ? refs : "5 0 R") +
            "] /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /Helv 4 0 R >> >> /Annots [" + refs + "] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        field,
    };
    objects.reserve(5 + widgets);
    for (int i = 0; i < widgets; ++i) {
        const int y = 700 - (i % 30) * 20;
        objects.append(
            "<< /Type /Annot /Subtype /Widget /P 3 0 R /Rect [72 " + QByteArray::number(y) + " 300 " +
            QByteArray::number(y + 16) + "] " +
            (separate ? "/FT /Tx /T (f" + QByteArray::number(i) + ")" : QByteArray("/Parent 5 0 R")) +
            " /DA (/Helv 10 Tf 0 g) >>");
    }
    return writeRawPdf(path, objects);
}

// The fields as `qpdf --json` reports them: fully qualified name → value, and each widget's
// appearance state by field, in document order.
struct QpdfFields {
    QHash<QString, QString> values;
    QHash<QString, QStringList> states;
    bool hasForm = false;
    int widgets = 0;
};
inline QpdfFields qpdfFields(const QString& path) {
    const QJsonObject json =
        QJsonDocument::fromJson(mustRun(QStringLiteral("qpdf"), {QStringLiteral("--json"), path})).object();
    QpdfFields fields;
    const QJsonObject form = json.value(QStringLiteral("acroform")).toObject();
    fields.hasForm = form.value(QStringLiteral("hasacroform")).toBool();
    for (const QJsonValue& field : form.value(QStringLiteral("fields")).toArray()) {
        const QJsonObject f = field.toObject();
        const QString name = f.value(QStringLiteral("fullname")).toString();
        fields.values.insert(name, f.value(QStringLiteral("value")).toString());
        fields.states[name].append(f.value(QStringLiteral("annotation"))
                                       .toObject()
                                       .value(QStringLiteral("appearancestate"))
                                       .toString());
        ++fields.widgets;
    }
    return fields;
}

// One Letter page drawing an image that declares side × side pixels (200,000 × 200,000 unless
// told) behind a few bytes of data: a renderer that believes the header works through 40
// gigapixels. With `nextPageText`, a plain Letter page showing it follows.
inline QString makeHugeImagePdf(const QString& path, int side = 200000, const QByteArray& nextPageText = {}) {
    const QByteArray pixels = qCompress(QByteArray(1000, '\0')).mid(4);  // a bare zlib stream
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        nextPageText.isEmpty() ? "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
                               : "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /Im1 5 0 R >> >> >>",
        streamObject("q 100 0 0 100 72 600 cm /Im1 Do Q"),
        streamObject(pixels, "/Type /XObject /Subtype /Image /Width " + QByteArray::number(side) +
                                 " /Height " + QByteArray::number(side) +
                                 " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode")};
    if (!nextPageText.isEmpty())
        objects +=
            {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R "
             "/Resources << /Font << /F1 8 0 R >> >> >>",
             textContent(nextPageText), kHelvetica};
    return writeRawPdf(path, objects);
}

// Random bytes: data no filter can make smaller.
inline QByteArray noise(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : bytes) c = static_cast<char>(generator.bounded(256));
    return bytes;
}

}  // namespace zintu::testing
