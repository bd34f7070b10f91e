// The run loop on a real clock, where frames can come late: what the
// accelerometer delegate is handed when readings are caught up.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Platform.h"
#include "platform/RunLoop.h"

namespace platform {
namespace detail {
namespace {

constexpr Nanos kMs = 1000000;

class Readings : public AccelerometerDelegate {
public:
    void DidAccelerate(double x, double, double) override { xs.push_back(x); }
    std::vector<double> xs;
};

class LateReadings : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::Main().Reset();
        Accelerometer::Shared()->SetUpdateInterval(0.05);
        Accelerometer::Shared()->SetDelegate(&readings_);
        RunLoop::Main().NextEventTime();  // the first reading is due one period from 0
    }
    void TearDown() override {
        Accelerometer::Shared()->SetDelegate(nullptr);
        RunLoop::Main().Reset();
    }
    // The backend's frame: the clock jumps to `now`, and everything due is
    // delivered.
    void FrameAt(Nanos now) {
        RunLoop& loop = RunLoop::Main();
        loop.SetNow(now);
        while (loop.DeliverNext(now, false) != RunLoop::Delivered::kNothing) {
        }
    }
    Readings readings_;
};

// A key shake while one frame takes 400 ms: every reading of the burst
// arrives, in order, with what it read at its time, so the shake is seen.
TEST_F(LateReadings, AShakeDuringASlowFrameArrivesWhole) {
    RunLoop::Main().Accel().StartShake(0);
    FrameAt(400 * kMs);
    const std::vector<double> expected = {1.5, 1.5, 1.5, -1.5, -1.5, -1.5, 0.0, 0.0};  // due at 50, 100, ... 400 ms
    EXPECT_EQ(readings_.xs, expected);
}

// Sensor readings recorded with their times: a late reading reads the value
// of its own time, not the newest.
TEST_F(LateReadings, TimedSensorReadingsAreReadAtTheirTimes) {
    AccelerometerSource& accel = RunLoop::Main().Accel();
    accel.SetRestAt(90 * kMs, Reading{0.5, 0, -1});
    accel.SetRestAt(180 * kMs, Reading{-0.5, 0, -1});
    accel.SetRestAt(260 * kMs, Reading{0.25, 0, -1});
    FrameAt(300 * kMs);
    const std::vector<double> expected = {0.0, 0.5, 0.5, -0.5, -0.5, 0.25};  // due at 50, 100, ... 300 ms
    EXPECT_EQ(readings_.xs, expected);
    // Older than what can be asked for: the newest of those stays the rest.
    accel.SetRestAt(5000 * kMs, Reading{1.0, 0, -1});
    EXPECT_EQ(accel.ReadingAt(2990 * kMs).x, 0.25);
    EXPECT_EQ(accel.ReadingAt(5000 * kMs).x, 1.0);
}

// A page that was hidden for five seconds does not replay a hundred readings.
TEST_F(LateReadings, AStallOfOverASecondIsNotReplayed) {
    FrameAt(5000 * kMs);
    EXPECT_EQ(readings_.xs.size(), 1u);
    FrameAt(5100 * kMs);
    EXPECT_EQ(readings_.xs.size(), 3u);
}

}  // namespace
}  // namespace detail
}  // namespace platform
