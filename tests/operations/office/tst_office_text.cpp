#include <QtTest>
class TestOfficeText : public QObject {
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestOfficeText)
#include "tst_office_text.moc"
