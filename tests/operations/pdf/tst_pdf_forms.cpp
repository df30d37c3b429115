// Forms: the rows a person fills in, read from the document, and the filled copy, checked with
// qpdf's own view of the fields.

#include "PdfFixtures.h"
#include "framework/OperationError.h"
#include "pdfforms/PdfForms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace zintu;
using namespace zintu::testing;
using Kind = pdf::FormField::Kind;

namespace {

// Three pages: a text field, a text field with widgets on pages 1 and 3, a check box, a radio group
// of three, a combo box, a list, a push button and a signature field.
QString makeFormPdf(const QString& path) {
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
            "16 0 R 17 0 R] /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >> >>",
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

// The fields as `qpdf --json` reports them: fully qualified name → value, and each widget's
// appearance state by field, in document order.
struct QpdfFields {
    QHash<QString, QString> values;
    QHash<QString, QStringList> states;
    bool hasForm = false;
    int widgets = 0;
};
QpdfFields qpdfFields(const QString& path) {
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

const pdf::FormField* fieldNamed(const std::vector<pdf::FormField>& fields, const QString& name) {
    for (const pdf::FormField& field : fields)
        if (field.name == name) return &field;
    return nullptr;
}

}  // namespace

class FormsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One row a field, in the order the fields first appear, each with its kind and present value;
    // a radio group is one picker of its export values, and push buttons and signatures give none.
    void rowsFollowTheDocument() {
        QTemporaryDir dir;
        const QString input = makeFormPdf(dir.filePath(QStringLiteral("form.pdf")));
        const std::vector<pdf::FormField> fields =
            pdf::readFormFields(*InputFile::make(QUrl::fromLocalFile(input)));
        QStringList names;
        for (const pdf::FormField& field : fields) names.append(field.name);
        QCOMPARE(names, (QStringList{"name", "city", "agree", "size", "colour", "fruit"}));

        QCOMPARE(fields[0].kind, Kind::text);
        QCOMPARE(fields[0].text, QStringLiteral("Ann"));
        QCOMPARE(fields[1].kind, Kind::text);
        QCOMPARE(fields[2].kind, Kind::checkbox);
        QVERIFY(!fields[2].isOn);
        QCOMPARE(fields[3].kind, Kind::radio);
        QCOMPARE(fields[3].options, (QStringList{"S", "M", "L"}));
        QCOMPARE(fields[3].selection, QStringLiteral("L"));
        QCOMPARE(fields[4].kind, Kind::choice);
        QCOMPARE(fields[4].options, (QStringList{"Red", "Green", "Blue"}));
        QCOMPARE(fields[4].selection, QStringLiteral("Red"));  // no value: its first option
        QCOMPARE(fields[5].selection, QStringLiteral("Cherry"));

        const QString plain =
            makeTextPdf(dir.filePath(QStringLiteral("plain.pdf")), {QStringLiteral("no form")});
        QVERIFY(pdf::readFormFields(*InputFile::make(QUrl::fromLocalFile(plain))).empty());
    }

    // Every value reaches the copy: a radio group's value is the chosen export value with exactly
    // that button on; flattened, the values are page text and no form or widget is left.
    void savesEveryValue_data() {
        QTest::addColumn<bool>("flatten");
        QTest::newRow("fields") << false;
        QTest::newRow("flattened") << true;
    }
    void savesEveryValue() {
        QFETCH(bool, flatten);
        QTemporaryDir dir;
        const QString input = makeFormPdf(dir.filePath(QStringLiteral("form.pdf")));
        std::vector<pdf::FormField> fields =
            pdf::readFormFields(*InputFile::make(QUrl::fromLocalFile(input)));
        const QString scripts = QStringLiteral(
            "\u0141\u00f3d\u017a \u0395\u03bb\u03bb\u03ac\u03b4\u03b1 \u041a\u0438\u0457\u0432");
        fields[0].text = scripts;
        fields[1].text = QStringLiteral("Springfield");
        fields[2].isOn = true;
        fields[3].selection = QStringLiteral("M");
        fields[4].selection = QStringLiteral("Blue");
        fields[5].selection = QStringLiteral("Banana");

        OutputWriter writer(dir.path(), QStringLiteral("form"), QStringLiteral("filled"),
                            QStringLiteral("pdf"));
        const QString output = pdf::writeFilledForm(*InputFile::make(QUrl::fromLocalFile(input)), fields,
                                                    flatten, writer, OperationContext());
        QCOMPARE(QFileInfo(output).fileName(), QStringLiteral("form (filled).pdf"));
        QCOMPARE(qpdfCheck(output), 0);

        const QpdfFields saved = qpdfFields(output);
        if (flatten) {
            QVERIFY(!saved.hasForm);
            QCOMPARE(saved.widgets, 0);
            QVERIFY(!mustRun(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), output, QStringLiteral("-")})
                         .contains("/Widget"));
            const QString text = pdftotext(output).simplified();
            for (const QString& value :
                 {scripts, QStringLiteral("Springfield"), QStringLiteral("Blue"), QStringLiteral("Banana")})
                QVERIFY2(text.contains(value), qPrintable(value + QStringLiteral(" in ") + text));
            QCOMPARE(text.count(QStringLiteral("Springfield")), 2);
            return;
        }
        QCOMPARE(saved.values.value("name"), QStringLiteral("u:") + scripts);
        QCOMPARE(saved.values.value("city"), QStringLiteral("u:Springfield"));
        QCOMPARE(saved.states.value("city").size(), 2);
        QCOMPARE(saved.values.value("agree"), QStringLiteral("/Yes"));
        QCOMPARE(saved.states.value("agree"), QStringList{"/Yes"});
        QCOMPARE(saved.values.value("size"), QStringLiteral("/M"));
        QCOMPARE(saved.states.value("size"), (QStringList{"/Off", "/M", "/Off"}));
        QCOMPARE(saved.values.value("colour"), QStringLiteral("u:Blue"));
        QCOMPARE(saved.values.value("fruit"), QStringLiteral("u:Banana"));
    }
};

QTEST_MAIN(FormsTest)
#include "tst_pdf_forms.moc"
