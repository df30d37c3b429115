#include <QTest>
class PdfTest : public QObject { Q_OBJECT };
QTEST_MAIN(PdfTest)
#include "tst_pdf.moc"
