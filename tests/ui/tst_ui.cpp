#include "ui/ValueText.h"

#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Zintu_UiPlugin)

using namespace zintu;

class TestUi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The module's types resolve through its import (the singleton Theme only that way), and
    // every file of it compiles.
    void everyControlCompiles() {
        QQmlEngine engine;
        QQmlComponent user(&engine);
        user.setData("import QtQuick\nimport Zintu.Ui\n"
                     "Item { Symbol { name: \"xmark\"; color: Theme.accent }\n"
                     "       PlainButton { text: \"OK\" }\n"
                     "       AdjustSlider { label: \"Size\"; visible: Motion.reduceMotion || true } }",
                     QUrl(QStringLiteral("file:///user.qml")));
        QVERIFY2(user.isReady(), qPrintable(user.errorString()));
        QDirIterator it(QStringLiteral(":/qt-project.org/imports/Zintu/Ui"), {QStringLiteral("*.qml")});
        int count = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            QQmlComponent component(&engine, QUrl(QStringLiteral("qrc") + path));
            QVERIFY2(component.isReady(), qPrintable(path + u' ' + component.errorString()));
            ++count;
        }
        QVERIFY(count >= 4);
    }

    void valuesPrintWithoutLocale() {
        QCOMPARE(ValueText::formatValue("%.2f", 0.5), QString("0.50"));
        QCOMPARE(ValueText::formatValue("%.2f", -0.5), QString("-0.50"));
        QCOMPARE(ValueText::formatValue("%.0fK", 6500), QString("6500K"));
        QCOMPARE(ValueText::formatValue("%.0f", -12.4), QString("-12"));
        QCOMPARE(ValueText::formatValue("%s", 1), QString("1"));
    }

    void adjustSliderPrintsWithoutClamping() {
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl("qrc:/qt-project.org/imports/Zintu/Ui/AdjustSlider.qml"));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> row(component.createWithInitialProperties(
            {{"label", "Thickness"}, {"value", 3.0}, {"from", 0.0}, {"to", 1.0}, {"format", "%.2f"}}));
        QVERIFY(row);
        QStringList texts;
        for (QObject* child : row->findChildren<QObject*>())
            if (child->metaObject()->indexOfProperty("text") >= 0) texts << child->property("text").toString();
        QVERIFY2(texts.contains("3.00"), qPrintable(texts.join(", ")));
        QCOMPARE(row->property("value").toDouble(), 3.0);
    }
};

QTEST_MAIN(TestUi)
#include "tst_ui.moc"
