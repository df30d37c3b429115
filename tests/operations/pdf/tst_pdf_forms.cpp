// Forms: the rows a person fills in, read from the document, and the filled copy, checked with
// qpdf's own view of the fields and pypdf's of their values.

#include "PdfFixtures.h"
#include "framework/OperationError.h"
#include "pdfforms/PdfForms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>

using namespace zintu;
using namespace zintu::testing;
using Kind = pdf::FormField::Kind;

Q_DECLARE_METATYPE(zintu::testing::Nesting)

namespace {

// The form as stored, read from qpdf's objects: each named field's own value by its name (/T), the
// names of the fields whose separate widgets carry a value of their own, of those with a widget that has no
// appearance of its own, and whether the form asks readers to draw the fields themselves.
struct StoredForm {
    QHash<QString, QString> values;
    QStringList widgetsWithValues;
    QStringList undrawn;
    bool readerDraws = false;
};
StoredForm storedForm(const QString& path) {
    const QJsonObject objects =
        QJsonDocument::fromJson(mustRun(QStringLiteral("qpdf"), {QStringLiteral("--json=2"),
                                                                 QStringLiteral("--json-key=qpdf"), path}))
            .object()
            .value(QStringLiteral("qpdf"))
            .toArray()
            .at(1)
            .toObject();
    StoredForm stored;
    QHash<QString, QString> names;  // "11 0 R" → its field's name
    const auto dictionary = [](const QJsonValue& object) {
        return object.toObject().value(QStringLiteral("value")).toObject();
    };
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject dict = dictionary(*it);
        for (const QJsonObject& form : {dict, dict.value(QStringLiteral("/AcroForm")).toObject()})
            stored.readerDraws |= form.value(QStringLiteral("/NeedAppearances")).toBool();
        if (!dict.contains(QStringLiteral("/T"))) continue;
        const QString name = dict.value(QStringLiteral("/T")).toString().mid(2);  // past "u:"
        names.insert(it.key().mid(4), name);
        stored.values.insert(name, dict.value(QStringLiteral("/V")).toString());
    }
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject dict = dictionary(*it);
        if (dict.value(QStringLiteral("/Subtype")).toString() != QStringLiteral("/Widget")) continue;
        const bool separate = !dict.contains(QStringLiteral("/T"));
        const QString name = separate ? names.value(dict.value(QStringLiteral("/Parent")).toString())
                                      : names.value(it.key().mid(4));
        if (separate && dict.contains(QStringLiteral("/V"))) stored.widgetsWithValues.append(name);
        if (!dict.value(QStringLiteral("/AP")).toObject().contains(QStringLiteral("/N")))
            stored.undrawn.append(name);
    }
    return stored;
}

// Each field's value as pypdf, a reader that takes it from the field and never from its widgets,
// gives it: by full name, a name object with its slash.
QHash<QString, QString> pypdfValues(const QString& path) {
    const QByteArray json =
        mustRun(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import json, sys\n"
                                "from pypdf import PdfReader\n"
                                "fields = PdfReader(sys.argv[1]).get_fields() or {}\n"
                                "print(json.dumps({k: str(f.get('/V', '')) for k, f in fields.items()}))"),
                 path});
    QHash<QString, QString> values;
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    for (auto it = object.begin(); it != object.end(); ++it) values.insert(it.key(), it->toString());
    return values;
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

    // Every value reaches the copy, held by the field itself and drawn by the widgets, in a form
    // that asked readers to draw them: a radio group's value is the chosen export value with
    // exactly that button on; flattened, the values are page text and no form or widget is left.
    void savesEveryValue_data() {
        QTest::addColumn<bool>("flatten");
        QTest::newRow("fields") << false;
        QTest::newRow("flattened") << true;
    }
    void savesEveryValue() {
        QFETCH(bool, flatten);
        QTemporaryDir dir;
        const QString input = makeFormPdf(dir.filePath(QStringLiteral("form.pdf")), true);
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
        const QString text = pdftotext(output).simplified();
        for (const QString& value :
             {scripts, QStringLiteral("Springfield"), QStringLiteral("Blue"), QStringLiteral("Banana")})
            QVERIFY2(text.contains(value), qPrintable(value + QStringLiteral(" in ") + text));
        QCOMPARE(text.count(QStringLiteral("Springfield")), 2);
        if (flatten) {
            QVERIFY(!saved.hasForm);
            QCOMPARE(saved.widgets, 0);
            QVERIFY(!mustRun(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), output, QStringLiteral("-")})
                         .contains("/Widget"));
            return;
        }
        // Drawn by the widgets' own appearances: the form no longer leaves that to the reader; each
        // value is held by its field.
        const StoredForm stored = storedForm(output);
        QVERIFY(!stored.readerDraws);
        QCOMPARE(stored.widgetsWithValues, QStringList());
        for (const char* name : {"name", "city", "colour", "fruit"})
            QVERIFY2(!stored.undrawn.contains(name), name);
        const QHash<QString, QString> values = pypdfValues(output);
        QCOMPARE(values.value("name"), scripts);
        QCOMPARE(values.value("city"), QStringLiteral("Springfield"));
        QCOMPARE(values.value("agree"), QStringLiteral("/Yes"));
        QCOMPARE(values.value("size"), QStringLiteral("/M"));
        QCOMPARE(values.value("colour"), QStringLiteral("Blue"));
        QCOMPARE(values.value("fruit"), QStringLiteral("Banana"));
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

    // A form poppler would walk for minutes or without end (fields nested thousands of levels
    // deep, listed twice at every level, or a widget whose parents come back round to it) is
    // refused as it is read and again as it is saved, whatever the fields given; a form at the
    // depth limit, or with a loop down its kids, fills.
    void refusesFormsTooCostlyToFill_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<Nesting>("nesting");
        QTest::addColumn<QString>("refusal");
        const QString deep = QStringLiteral("nested.pdf's form fields are nested more than 32 levels deep.");
        QTest::newRow("20,000 levels") << 20000 << Nesting::chain << deep;
        QTest::newRow("33 levels") << 33 << Nesting::chain << deep;
        QTest::newRow("33 levels up the parents") << 33 << Nesting::parents << deep;
        QTest::newRow("listed twice at each level")
            << 24 << Nesting::repeated
            << QStringLiteral("nested.pdf's form lists the same fields too many times.");
        QTest::newRow("a loop up the parents")
            << 3 << Nesting::parentLoop << QStringLiteral("nested.pdf's form fields are nested in a loop.");
        QTest::newRow("32 levels") << 32 << Nesting::chain << QString();
        QTest::newRow("a loop") << 5 << Nesting::loop << QString();
    }
    void refusesFormsTooCostlyToFill() {
        QFETCH(int, depth);
        QFETCH(Nesting, nesting);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const auto input = InputFile::make(QUrl::fromLocalFile(
            makeNestedFormPdf(dir.filePath(QStringLiteral("nested.pdf")), depth, nesting)));
        const auto refused = [&](const std::function<void()>& work) {
            try {
                work();
            } catch (const OperationError& error) {
                return error.userMessage();
            }
            return QString();
        };
        std::vector<pdf::FormField> fields;
        QCOMPARE(refused([&] { fields = pdf::readFormFields(*input); }), refusal);
        if (!refusal.isEmpty()) {
            pdf::FormField typed;
            typed.name = QStringLiteral("leaf");
            typed.text = QStringLiteral("Zed");
            OutputWriter writer(dir.path(), QStringLiteral("nested"), QStringLiteral("filled"),
                                QStringLiteral("pdf"));
            QCOMPARE(
                refused([&] { pdf::writeFilledForm(*input, {typed}, false, writer, OperationContext()); }),
                refusal);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("nested.pdf")});
            return;
        }
        QCOMPARE(fields.size(), size_t(1));
        QVERIFY(fields[0].name.endsWith(QStringLiteral(".leaf")));
        fields[0].text = QStringLiteral("Zed");
        OutputWriter writer(dir.path(), QStringLiteral("nested"), QStringLiteral("filled"),
                            QStringLiteral("pdf"));
        const QString output = pdf::writeFilledForm(*input, fields, false, writer, OperationContext());
        QCOMPARE(qpdfCheck(output), 0);
        QCOMPARE(storedForm(output).values.value(QStringLiteral("leaf")), QStringLiteral("u:Zed"));
    }

    // Poppler reads a field's parents again for each widget below them and copies their list of
    // choices into each, and looks every widget up among all of the form's: a form past what that
    // costs in seconds is refused, read or saved; below it the widgets take their field's value.
    void refusesFormsTooLargeToFill_data() {
        QTest::addColumn<int>("widgets");
        QTest::addColumn<int>("choices");
        QTest::addColumn<bool>("separate");
        QTest::addColumn<bool>("refused");
        QTest::newRow("2,000 widgets of one field") << 2000 << 0 << false << true;
        QTest::newRow("20 widgets under 100,000 choices") << 20 << 100000 << false << true;
        QTest::newRow("10,001 fields") << 10001 << 0 << true << true;
        QTest::newRow("300 widgets under 1,000 choices") << 300 << 1000 << false << false;
    }
    void refusesFormsTooLargeToFill() {
        QFETCH(int, widgets);
        QFETCH(int, choices);
        QFETCH(bool, separate);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const auto input = InputFile::make(QUrl::fromLocalFile(
            makeWideFormPdf(dir.filePath(QStringLiteral("wide.pdf")), widgets, choices, separate)));
        OutputWriter writer(dir.path(), QStringLiteral("wide"), QStringLiteral("filled"),
                            QStringLiteral("pdf"));
        if (refused) {
            const QString tooLarge = QStringLiteral("wide.pdf's form is too large to fill.");
            pdf::FormField typed;
            typed.name = QStringLiteral("wide");
            typed.text = QStringLiteral("Zed");
            for (const std::function<void()>& work : std::initializer_list<std::function<void()>>{
                     [&] { pdf::readFormFields(*input); },
                     [&] { pdf::writeFilledForm(*input, {typed}, false, writer, OperationContext()); }}) {
                try {
                    work();
                    QFAIL("not refused");
                } catch (const OperationError& error) {
                    QCOMPARE(error.userMessage(), tooLarge);
                }
            }
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("wide.pdf")});
            return;
        }
        std::vector<pdf::FormField> fields = pdf::readFormFields(*input);
        QCOMPARE(fields.size(), size_t(1));
        QCOMPARE(fields[0].options.size(), choices);
        fields[0].selection = QStringLiteral("Option ") + QString::number(choices);
        const QString output = pdf::writeFilledForm(*input, fields, false, writer, OperationContext());
        QCOMPARE(qpdfCheck(output), 0);
        const QpdfFields saved = qpdfFields(output);
        QCOMPARE(saved.values.value(QStringLiteral("wide")),
                 QStringLiteral("u:Option ") + QString::number(choices));
        QCOMPARE(saved.widgets, widgets);
    }

    // A list of 100,000 choices in one field is saved whole, with the one chosen.
    void savesALongListOfChoices() {
        QTemporaryDir dir;
        const auto input = InputFile::make(
            QUrl::fromLocalFile(makeWideFormPdf(dir.filePath(QStringLiteral("long.pdf")), 1, 100000)));
        std::vector<pdf::FormField> fields = pdf::readFormFields(*input);
        QCOMPARE(fields.size(), size_t(1));
        QCOMPARE(fields[0].options.size(), 100000);
        fields[0].selection = QStringLiteral("Option 99999");
        OutputWriter writer(dir.path(), QStringLiteral("long"), QStringLiteral("filled"),
                            QStringLiteral("pdf"));
        const QString output = pdf::writeFilledForm(*input, fields, true, writer, OperationContext());
        QCOMPARE(qpdfCheck(output), 0);
        QVERIFY(pdftotext(output).contains(QStringLiteral("Option 99999")));
        fields[0].selection = QStringLiteral("Option 100000");
        OutputWriter kept(dir.path(), QStringLiteral("long"), QStringLiteral("filled"),
                          QStringLiteral("pdf"));
        const QString form = pdf::writeFilledForm(*input, fields, false, kept, OperationContext());
        const std::vector<pdf::FormField> saved =
            pdf::readFormFields(*InputFile::make(QUrl::fromLocalFile(form)));
        QCOMPARE(saved.front().options, fields[0].options);
        QCOMPARE(saved.front().selection, QStringLiteral("Option 100000"));
    }
};

QTEST_MAIN(FormsTest)
#include "tst_pdf_forms.moc"
