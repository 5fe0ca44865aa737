// The editor's scheduler on the Qt event loop: order, cancelling, work scheduled from a task and
// a scheduler deleted by its own task.

#include "editor/surface/qt_scheduler.h"

#include <QtTest/QtTest>

#include <memory>
#include <string>

using namespace kiv;

class QtSchedulerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsByDueTimeThenInTheOrderScheduled() {
        QtScheduler scheduler;
        std::string ran;
        scheduler.schedule(20, [&] { ran += "c"; });
        scheduler.schedule(0, [&] { ran += "a"; });
        scheduler.schedule(0, [&] { ran += "b"; });
        scheduler.schedule(20, [&] { ran += "d"; });
        QVERIFY(ran.empty());  // never inside the call that schedules
        QTRY_COMPARE(ran, std::string("abcd"));
    }

    void aCancelledTaskNeverRuns_data() {
        QTest::addColumn<bool>("fromAnEarlierTask");
        QTest::newRow("before the timer fires") << false;
        QTest::newRow("by a task due at the same time") << true;
    }
    void aCancelledTaskNeverRuns() {
        QFETCH(bool, fromAnEarlierTask);
        QtScheduler scheduler;
        std::string ran;
        Scheduler::Handle victim = 0;
        scheduler.schedule(0, [&] {
            ran += "a";
            if (fromAnEarlierTask) scheduler.cancel(victim);
        });
        victim = scheduler.schedule(0, [&] { ran += "x"; });
        scheduler.schedule(5, [&] { ran += "b"; });
        if (!fromAnEarlierTask) scheduler.cancel(victim);
        scheduler.cancel(victim);  // twice, or after it is gone: nothing
        QTRY_COMPARE(ran, std::string("ab"));
    }

    void aTaskScheduledByATaskWaitsForALaterTurn() {
        // Even with no delay: a task rescheduling itself must not keep the loop from the rest.
        QtScheduler scheduler;
        std::string ran;
        scheduler.schedule(0, [&] {
            ran += "a";
            scheduler.schedule(0, [&] { ran += "b"; });
            QMetaObject::invokeMethod(
                this, [&] { ran += "-"; }, Qt::QueuedConnection);
        });
        QTRY_COMPARE(ran, std::string("a-b"));
    }

    void aTaskMayDeleteItsScheduler() {
        auto* scheduler = new QtScheduler;
        bool later = false;
        scheduler->schedule(0, [&] { delete scheduler; });
        scheduler->schedule(0, [&] { later = true; });
        QTest::qWait(20);
        QVERIFY(!later);  // went with the scheduler
    }
};

QTEST_GUILESS_MAIN(QtSchedulerTest)
#include "qt_scheduler_test.moc"
