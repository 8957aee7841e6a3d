/*
 * Checks QtMainQueue against a running Qt application. Work posted from another thread waits until
 * the event loop turns, then runs on the main thread in the order it was posted. A delay set with
 * after dies with the queue that set it.
 */
#include "PelimorApp/MainQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace pelimor;

TEST(QtMainQueue, WorkPostedFromAnotherThreadRunsOnTheMainThreadInOrder) {
    QtMainQueue queue;
    std::vector<int> ran;
    std::vector<QThread *> threads;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) {
            queue.post([&, i] {
                ran.push_back(i);
                threads.push_back(QThread::currentThread());
            });
        }
    });
    // Joining first means all three posts are done, so an empty `ran` shows that posting alone
    // runs nothing.
    poster.join();
    EXPECT_TRUE(ran.empty()) << "nothing runs until the loop turns";
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    for (QThread *thread : threads) {
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    }
}

TEST(QtMainQueue, DelaysDieWithTheQueue) {
    bool ran = false;
    {
        QtMainQueue queue;
        // The queue is destroyed before the loop turns, so even this zero-second delay must never
        // fire.
        queue.after(0, [&] { ran = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}
