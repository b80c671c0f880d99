#include <QTest>
class TestForm1 : public QObject { Q_OBJECT };
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
