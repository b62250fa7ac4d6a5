#include <QtTest>
class JobTest : public QObject {
    Q_OBJECT
};
QTEST_MAIN(JobTest)
#include "job_test.moc"
