#include <QTest>
class TestEndToEnd : public QObject { Q_OBJECT };
QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
