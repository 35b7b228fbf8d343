#include "shell/SingleInstance.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace zw::shell;
using zw::test::TempDir;

namespace {

// Each test gets a runtime folder of its own, so no running copy of the program answers.
struct Instances : ::testing::Test {
    TempDir runtime;
    TempDir data;
    QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");

    Instances() {
        QFile::setPermissions(runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    ~Instances() override { qputenv("XDG_RUNTIME_DIR", oldRuntime); }
};

// The first copy, answering on a thread of its own as the running program does.
struct RunningCopy {
    QThread thread;
    QObject context; // lives on the thread
    SingleInstance* instance = nullptr;
    std::atomic<int> showRequests{0};

    RunningCopy(const QString& dataDir, bool headless) {
        context.moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            &context,
            [this, dataDir, headless] {
                instance = new SingleInstance(dataDir);
                QObject::connect(instance, &SingleInstance::showRequested,
                                 [this] { ++showRequests; });
                instance->listen(headless);
            },
            Qt::BlockingQueuedConnection);
    }
    ~RunningCopy() {
        QMetaObject::invokeMethod(
            &context, [this] { delete instance; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

} // namespace

TEST_F(Instances, NobodyRunningMeansThisCopyRuns) {
    SingleInstance second(data.path());
    ASSERT_FALSE(second.serverName().isEmpty()) << second.problem().toStdString();
    EXPECT_TRUE(second.serverName().startsWith(runtime.path()));
    EXPECT_EQ(second.handOver(), SingleInstance::HandOver::NoneRunning);
}

TEST_F(Instances, ASecondStartShowsTheRunningWindow) {
    RunningCopy first(data.path(), false);
    SingleInstance second(data.path());
    EXPECT_EQ(second.handOver(5000), SingleInstance::HandOver::WindowShown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.showRequests == 1; }, 5000));
}

TEST_F(Instances, AHeadlessCopySaysItHasNoWindow) {
    RunningCopy first(data.path(), true);
    SingleInstance second(data.path());
    EXPECT_EQ(second.handOver(5000), SingleInstance::HandOver::HeadlessRunning);
    EXPECT_EQ(first.showRequests, 0);
}

TEST_F(Instances, ABusyCopyIsNotJoinedByASecondOneAndShowsItsWindowLater) {
    // The first copy runs on this thread, which is busy in handOver: it cannot answer.
    SingleInstance first(data.path());
    ASSERT_TRUE(first.listen());
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    SingleInstance second(data.path());
    EXPECT_EQ(second.handOver(300), SingleInstance::HandOver::WindowShown);
    // Nor does a third copy that misses the hand-over take the first one's socket.
    SingleInstance third(data.path());
    EXPECT_FALSE(third.listen());
    // Once free again, the first copy reads the request.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 5000));
}

TEST_F(Instances, ASocketLeftByACrashedCopyIsTakenOver) {
    SingleInstance probe(data.path());
    const QByteArray path = QFile::encodeName(probe.serverName());
    // A socket file that nobody listens on, as a killed copy leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(probe.serverName()));

    SingleInstance second(data.path());
    EXPECT_EQ(second.handOver(), SingleInstance::HandOver::NoneRunning);
    EXPECT_TRUE(second.listen()) << second.problem().toStdString();
}
