/*
 * Provides the platform layer's entry point and shared services. ApplicationMain records the
 * bundle path, chooses a headless or window backend, installs the present handler and the
 * statistics observer, launches the delegate and runs the backend until the run loop terminates.
 * It then tears everything down in a fixed order and returns the loop's status. State shared
 * across a run lives in g_bundlePath, g_lastFrame and g_running. The file also holds the
 * accelerometer and device singletons with token-keyed orientation observers, a one-line stderr
 * log, PNG writing through libpng, and frame statistics built from present timestamps.
 */
#include "platform/Platform.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "engine/world/Trace.h"

namespace platform {

namespace {

// Empty until ApplicationMain sets it; while empty, BundlePath falls back to the current
// directory.
std::string g_bundlePath;
// Filled by the present handler when the backend takes every frame, otherwise by ReadPendingFrame
// when LastPresentedFrame asks.
Frame g_lastFrame;
// Set for the whole of ApplicationMain so that a nested call is refused.
bool g_running = false;

// Upper bound for Options::scale; at 8 the drawable is 2560 x 3840 pixels.
constexpr int kMaxScale = 8;

// Falls back to "." when the working directory cannot be read.
std::string CurrentDirectory() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::current_path(ec);
    return ec ? std::string(".") : p.string();
}

}  // namespace

// ApplicationMain reassigns this instance to a default one at the end of every run.
Accelerometer* Accelerometer::Shared() {
    static Accelerometer accelerometer;
    return &accelerometer;
}

Device* Device::Current() {
    static Device device;
    return &device;
}

// Tokens start at 1 and only grow, so a removed token is not reused until the Device is reset to a
// fresh one.
int Device::AddOrientationObserver(std::function<void()> observer) {
    int token = nextToken_++;
    observers_.emplace_back(token, std::move(observer));
    return token;
}

// An unknown token removes nothing.
void Device::RemoveOrientationObserver(int token) {
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [token](const auto& entry) { return entry.first == token; }),
                     observers_.end());
}

// The orientation is stored even while notifications are off; only the calls are skipped.
void Device::SetOrientation(int orientation) {
    orientation_ = orientation;
    if (!generating_) return;
    // Observers may add or remove observers while being told: walk a snapshot of
    // the tokens and skip the ones removed meanwhile.
    std::vector<int> tokens;
    for (const auto& entry : observers_) tokens.push_back(entry.first);
    for (int token : tokens) {
        auto it = std::find_if(observers_.begin(), observers_.end(),
                               [token](const auto& entry) { return entry.first == token; });
        if (it == observers_.end() || !it->second) continue;
        // Copied so the function being run survives if the observer removes its own entry during
        // the call.
        std::function<void()> observer = it->second;
        observer();
    }
}

std::string BundlePath() { return g_bundlePath.empty() ? CurrentDirectory() : g_bundlePath; }

void ConsoleLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // A null buffer makes vsnprintf only measure the length. The copy is needed because a va_list
    // consumed once cannot be reused for the real write.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (n > 0) {
        // The length excludes the terminator: "ab" gives n = 2 and a 3-byte buffer, then the
        // string is trimmed back to 2.
        line.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&line[0], line.size(), format, args);
        line.resize(static_cast<size_t>(n));
    }
    va_end(args);
    // One trailing newline is dropped so the line ends with exactly one: "done\n" prints once, not
    // followed by a blank line.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

namespace {

// Frames per second and the median and 99th percentile of the intervals
// between presented frames, in real time (headless runs too).
// Close to the process start: set while the program is being loaded.
const std::chrono::steady_clock::time_point g_processStart = std::chrono::steady_clock::now();

struct PresentTime {
    std::chrono::steady_clock::time_point at;
    double costMs;  // from the start of the timer that drew it
};

// Takes the vector by value so sorting leaves the caller's copy alone. The index is
// round(q·(n−1)): with n = 5, q = 0.99 gives 4 and q = 0.5 gives 2. The vector must not be empty.
double Percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))];
}

// n presents give n−1 intervals, and the rate is intervals over the span in seconds: 61 presents
// spread over 1.0 s give 60 frames per second. Costs are taken from the same presents as the
// intervals, so the first present's cost is not counted.
void PrintFrameStats(const std::vector<PresentTime>& presents) {
    if (presents.size() < 2) {
        if (presents.empty()) {
            std::printf("orbelline: no frame presented\n");
        } else {
            std::printf("orbelline: 1 frame, no intervals; first frame %.1f ms after start\n",
                        std::chrono::duration<double, std::milli>(presents[0].at - g_processStart).count());
        }
        return;
    }
    std::vector<double> ms, cost;
    ms.reserve(presents.size() - 1);
    for (size_t i = 1; i < presents.size(); ++i) {
        ms.push_back(std::chrono::duration<double, std::milli>(presents[i].at - presents[i - 1].at).count());
        cost.push_back(presents[i].costMs);
    }
    const double total = std::chrono::duration<double>(presents.back().at - presents.front().at).count();
    const double first = std::chrono::duration<double, std::milli>(presents.front().at - g_processStart).count();
    std::printf("orbelline: %zu frames, %.1f frames per second, frame interval p50 %.2f ms, p99 %.2f ms; "
                "frame cost p50 %.2f ms, p99 %.2f ms; first frame %.1f ms after start\n",
                presents.size(), total > 0 ? static_cast<double>(ms.size()) / total : 0.0, Percentile(ms, 0.50),
                Percentile(ms, 0.99), Percentile(cost, 0.50), Percentile(cost, 0.99), first);
    std::fflush(stdout);
}

}  // namespace

Frame LastPresentedFrame() {
    // When nothing is pending, g_lastFrame is left as it was, so the previous copy is returned.
    detail::ReadPendingFrame(&g_lastFrame);
    return g_lastFrame;
}

namespace detail {

std::string ResolvePath(const std::string& base, const std::string& path) {
    std::filesystem::path p(path);
    // lexically_normal folds "." and ".." by text alone: base "/home/a" and path "../b/" give
    // "/home/b/".
    if (p.is_absolute() || base.empty()) return p.lexically_normal().string();
    return (std::filesystem::path(base) / p).lexically_normal().string();
}

bool WritePng(const std::string& path, const Frame& frame, std::string* error) {
    // The pixel buffer must hold 4 bytes per pixel: 320 x 480 needs 614400 bytes.
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.rgba.size() != static_cast<size_t>(frame.width) * frame.height * 4) {
        *error = "no frame has been presented";
        return false;
    }
    std::string why;
    const bool ok = WriteFileAtomically(
        path,
        [&](FILE* file, std::string* reason) {
            png_image image;
            // libpng's simplified API needs a zeroed png_image with its version set before
            // writing. A row stride of 0 means rows are packed at width × 4 bytes.
            std::memset(&image, 0, sizeof image);
            image.version = PNG_IMAGE_VERSION;
            image.width = static_cast<png_uint_32>(frame.width);
            image.height = static_cast<png_uint_32>(frame.height);
            image.format = PNG_FORMAT_RGBA;
            const bool written = png_image_write_to_stdio(&image, file, 0, frame.rgba.data(), 0, nullptr) != 0;
            // image.message holds libpng's text for the failure.
            if (!written) *reason = image.message;
            png_image_free(&image);
            return written;
        },
        &why);
    if (!ok) *error = "cannot write " + Printable(path) + (why.empty() ? std::string() : ": " + why);
    return ok;
}

}  // namespace detail

int ApplicationMain(const Options& options, const LaunchFunction& launch) {
    if (g_running) {
        ConsoleLog("%s: the application is already running", options.programName.c_str());
        return 1;
    }
    // Clears g_running on every return, including the early return after Open fails.
    struct RunningGuard {
        RunningGuard() { g_running = true; }
        ~RunningGuard() { g_running = false; }
    } running;

    // Relative paths are taken from where the program started: the host
    // changes into the bundle directory later.
    const std::string startDir = CurrentDirectory();
    // An empty bundleDir means the start directory itself; "." resolves to "/dir/", which the next
    // line trims.
    g_bundlePath = detail::ResolvePath(startDir, options.bundleDir.empty() ? "." : options.bundleDir);
    // The size check keeps the root "/" intact.
    if (g_bundlePath.size() > 1 && g_bundlePath.back() == '/') g_bundlePath.pop_back();
    g_lastFrame = Frame{};
    // Both clears ensure LastPresentedFrame is empty before this run's first present.
    detail::ForgetPendingFrame();

    std::unique_ptr<detail::Backend> backend =
        options.headless ? detail::MakeHeadlessBackend(options, startDir) : detail::MakeWindowBackend(options);
    std::string error;
    if (!backend->Open(&error)) {
        // Close runs even when Open failed.
        backend->Close();
        ConsoleLog("%s", error.c_str());
        return 1;
    }

    detail::RunLoop& loop = detail::RunLoop::Main();
    loop.BeginRun();
    // A raw pointer is captured here; the handler is cleared before backend->Close.
    detail::Backend* presenter = backend.get();
    std::vector<PresentTime> presents;
    if (options.stats) {
        detail::SetPresentObserver([&presents] {
            const auto now = std::chrono::steady_clock::now();
            const double cost =
                std::chrono::duration<double, std::milli>(now - detail::RunLoop::Main().FireStart()).count();
            presents.push_back({now, cost});
        });
    }
    if (backend->TakesEveryFrame()) {
        SetPresentHandler([presenter](const Frame& frame) {
            g_lastFrame.width = frame.width;
            g_lastFrame.height = frame.height;
            g_lastFrame.rgba.assign(frame.rgba.begin(), frame.rgba.end());
            presenter->Present(frame);
        });
    }

    auto view = std::make_unique<View>();
    // Clamped to 1..8: a scale of 0 becomes 1 and 12 becomes 8.
    view->Layer()->scale = std::clamp(options.scale, 1, kMaxScale);
    std::unique_ptr<AppDelegate> delegate = launch ? launch(view.get()) : nullptr;
    if (!delegate) {
        // The engine traced why; the refusal line says it too.
        const std::string why = Printable(eTraceFirstFailure());
        // The message is printed only after teardown, along with the status of 1.
        loop.Fail(1, options.programName + ": the application could not start its view" +
                         (why.empty() ? "" : ": " + why));
    } else {
        // The session outlives the delegate so the touches it holds are freed last.
        detail::AppSession session(view.get(), delegate.get());
        delegate->DidFinishLaunching();
        // The session starts inactive, so this always calls DidBecomeActive.
        session.SetActive(true);
        // Layout and the run are skipped if a launch callback has already requested termination.
        if (!loop.Terminated() && view->Responder()) view->Responder()->LayoutSubviews();
        if (!loop.Terminated()) backend->Run(&session);
        // WillTerminate is called even when the backend never ran.
        delegate->WillTerminate();
        delegate.reset();
    }

    view.reset();
    SetPresentHandler(nullptr);
    detail::SetPresentObserver(nullptr);
    if (options.stats) PrintFrameStats(presents);
    // Status and message are read before Reset clears them.
    int status = loop.Status();
    std::string failure = loop.FailureMessage();
    loop.Reset();
    *Accelerometer::Shared() = Accelerometer();
    *Device::Current() = Device();
    // Close comes only after the delegate and the view are gone.
    backend->Close();
    if (!failure.empty()) ConsoleLog("%s", failure.c_str());
    return status;
}

bool WritePngFile(const std::string& path, const Frame& frame, std::string* error) {
    return detail::WritePng(path, frame, error);
}

}  // namespace platform
