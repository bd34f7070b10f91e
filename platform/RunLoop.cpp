/*
 * Implements the run loop's timers, its accelerometer reading schedule and the accelerometer
 * source, all on an integer-nanosecond clock. DeliverNext finds the earliest due event with
 * NextEventTime and delivers exactly one per call: a reading on a tie, otherwise the first
 * matching timer. The source answers ReadingAt from a rest reading, a sorted list of timed
 * readings and an optional shake burst. Termination state is shared by RequestTermination and
 * Fail, and BeginRun and Reset clear it between runs.
 */
#include "platform/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace detail {

namespace {
// The shortest timer period, as the phone's timers have.
constexpr double kMinTimerInterval = 0.0001;
// Far enough that nanosecond sums cannot overflow.
constexpr double kMaxInterval = 1.0e8;
// The accelerometer's fastest and slowest rates.
constexpr double kMinReadingInterval = 0.01;
constexpr double kMaxReadingInterval = 10.0;
}  // namespace

// Zero, negative and NaN all give 0, since NaN fails the comparison. The cap keeps results near
// 1e17, well inside int64; 0.016 s gives 16000000.
Nanos SecondsToNanos(double seconds) {
    if (!(seconds > 0)) return 0;
    if (seconds > kMaxInterval) seconds = kMaxInterval;
    return static_cast<Nanos>(std::llround(seconds * 1e9));
}

void AccelerometerSource::SetRest(Reading rest) {
    rest_ = rest;
    timed_.clear();
}

// Clamping t to the last time keeps the list sorted.
void AccelerometerSource::SetRestAt(Nanos t, Reading rest) {
    if (!timed_.empty()) t = std::max(t, timed_.back().first);
    timed_.push_back({t, rest});
    // Readings too old to be asked for: the newest of them becomes the rest
    // before the ones kept.
    auto kept = std::find_if(timed_.begin(), timed_.end(), [&](const auto& e) { return e.first > t - kHistory; });
    // With a history of 2 s, entries at 0.5, 1 and 3 s, and a new t of 3.5 s, the cutoff is 1.5 s.
    // The 1 s reading becomes the rest, and the first two entries are erased.
    if (kept != timed_.begin()) {
        rest_ = std::prev(kept)->second;
        timed_.erase(timed_.begin(), kept);
    }
}

// The result is the last timed reading at or before t, otherwise the rest. A shake overrides only
// x: starting at 1.0 s, t = 1.1 s reads +1.5, 1.2 s reads −1.5, and 1.4 s reads rest.
Reading AccelerometerSource::ReadingAt(Nanos t) const {
    Reading r = rest_;
    for (const auto& [at, reading] : timed_) {
        if (at > t) break;
        r = reading;
    }
    if (shakeStart_ >= 0) {
        Nanos dt = t - shakeStart_;
        if (dt > 0 && dt <= kShakePhase) {
            r.x = kShakeG;
        } else if (dt > kShakePhase && dt <= 2 * kShakePhase) {
            r.x = -kShakeG;
        }
    }
    return r;
}

RunLoop& RunLoop::Main() {
    static RunLoop loop;
    return loop;
}

Timer* RunLoop::Schedule(double interval, std::function<void()> action) {
    // NaN fails the comparison too and is raised to the minimum; 0.0001 s becomes a period of
    // 100000 ns.
    if (!(interval >= kMinTimerInterval)) interval = kMinTimerInterval;  // also NaN
    if (interval > kMaxInterval) interval = kMaxInterval;
    Entry e;
    e.timer = std::make_unique<Timer>(interval, std::move(action));
    e.period = std::max<Nanos>(1, SecondsToNanos(interval));
    e.next = now_ + e.period;
    e.timer->nextFire = static_cast<double>(e.next) / kNanosPerSecond;
    Timer* timer = e.timer.get();
    timers_.push_back(std::move(e));
    return timer;
}

bool RunLoop::HasValidTimer() const {
    return std::any_of(timers_.begin(), timers_.end(), [](const Entry& e) { return e.timer->IsValid(); });
}

// The interval is clamped to 0.01–10 s, so an unset interval of 0 gives 10 ms.
Nanos RunLoop::ReadingPeriod() {
    double s = Accelerometer::Shared()->UpdateInterval();
    if (!(s >= kMinReadingInterval)) s = kMinReadingInterval;
    if (s > kMaxReadingInterval) s = kMaxReadingInterval;
    return SecondsToNanos(s);
}

Nanos RunLoop::NextEventTime() {
    // Readings start one interval after a delegate appears and stop without one.
    if (!Accelerometer::Shared()->Delegate()) {
        nextReading_ = -1;
    } else if (nextReading_ < 0) {
        nextReading_ = now_ + ReadingPeriod();
    }
    Nanos t = nextReading_ >= 0 ? nextReading_ : kNever;
    for (const Entry& e : timers_) {
        // The strict comparison keeps the reading's time on a tie.
        if (e.timer->IsValid() && e.next < t) t = e.next;
    }
    return t;
}

RunLoop::Delivered RunLoop::DeliverNext(Nanos limit, bool advanceClock) {
    Nanos t = NextEventTime();
    // Nothing due by the limit leaves the clock unchanged.
    if (t == kNever || t > limit) return Delivered::kNothing;
    // The clock never moves back.
    if (advanceClock && t > now_) now_ = t;

    // On a tie the reading goes first, so the frame sees the newest value.
    if (nextReading_ >= 0 && nextReading_ == t) {
        Nanos period = ReadingPeriod();
        nextReading_ = t + period;
        // With a 10 ms period, now at 5 s and t at 3.5 s, the next reading of 3.51 s is more than
        // 1 s behind. It is moved to 5.01 s, dropping the backlog.
        if (nextReading_ < now_ - kReadingCatchUp) nextReading_ = now_ + period;
        Reading r = accel_.ReadingAt(t);
        // The delegate is non-null here because NextEventTime just cleared the schedule when there
        // was none.
        Accelerometer::Shared()->Delegate()->DidAccelerate(r.x, r.y, r.z);
        return Delivered::kReading;
    }

    for (Entry& e : timers_) {
        // Timers are checked in list order; others due at the same time fire on later calls.
        if (!e.timer->IsValid() || e.next != t) continue;
        e.next += e.period;
        // With a 16 ms period, next at 100 ms and now at 150 ms, 116 ≤ 150, so the next tick is
        // 166 ms.
        if (e.next <= now_) e.next = now_ + e.period;  // missed periods are skipped
        e.timer->nextFire = static_cast<double>(e.next) / kNanosPerSecond;
        // The action may schedule timers, which moves the entries: keep only the timer.
        Timer* timer = e.timer.get();
        fireStart_ = std::chrono::steady_clock::now();
        timer->Fire();
        return Delivered::kTimer;
    }
    return Delivered::kNothing;
}

void RunLoop::RequestTermination(int status) {
    // The first request wins, and a recorded failure keeps its status.
    if (terminated_) return;
    terminated_ = true;
    if (!failed_) status_ = status;
}

void RunLoop::Fail(int status, const std::string& message) {
    if (!failed_) {
        failed_ = true;
        status_ = status;
        failure_ = message;
    }
    // A later failure still ends the loop, but it does not replace the first message.
    terminated_ = true;
}

void RunLoop::BeginRun() {
    nextReading_ = -1;
    accel_ = AccelerometerSource();
    terminated_ = false;
    failed_ = false;
    status_ = 0;
    failure_.clear();
}

// Runs BeginRun's clears first, then drops the timers, which invalidates every Timer pointer
// handed out.
void RunLoop::Reset() {
    BeginRun();
    timers_.clear();
    now_ = 0;
}

}  // namespace detail

Timer* ScheduleRepeatingTimer(double interval, std::function<void()> action) {
    return detail::RunLoop::Main().Schedule(interval, std::move(action));
}

void RequestTermination(int status) { detail::RunLoop::Main().RequestTermination(status); }

}  // namespace platform
