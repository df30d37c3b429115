// Forms: the rows a person fills in, read from the document, and the filled copy, checked with
// qpdf's own view of the fields.

#include "PdfFixtures.h"
#include "framework/OperationError.h"
#include "pdfforms/PdfForms.h"

#include <QTest>

using namespace zintu;
using namespace zintu::testing;
using Kind = pdf::FormField::Kind;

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
