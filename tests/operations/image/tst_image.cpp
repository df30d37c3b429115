#include <QtTest>
class TestImage : public QObject { Q_OBJECT };
QTEST_MAIN(TestImage)
#include "tst_image.moc"
