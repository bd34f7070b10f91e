// The window backend (SDL2): the phone held in landscape. Rendering stays in
// the off-screen OpenGL ES context; the window only shows the presented
// frames, turned, through SDL's software renderer, so SDL never creates a GL
// context of its own that could take the EGL one's place.
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <map>
#include <utility>

#include "platform/LandscapeMapping.h"
#include "platform/RunLoop.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/WindowShake.h"

namespace platform {
namespace detail {

namespace {

// The first window's bound when the display's size is not known; with a
// known display the window opens at the scale's size where 90 % of the
// display has room for it.
constexpr int kMaxWindowWidth = 960;
// Run waits at most this long for an SDL event, and also when no timer is pending, so termination
// and due events are looked at again at least this often.
constexpr int kMaxWindowHeight = 640;
constexpr int kMaxWaitMs = 100;
constexpr int kMaxEventsPerPass = 16;  // keeps input flowing when frames run late
// Ids from SDL's fingers start at nextFingerId_'s 1, so the mouse's 0 never collides with a real
// finger.
constexpr int64_t kMouseTouchId = 0;
// With kVideoRetryMs between tries, 20 attempts span 19 pauses of 50 ms, about a second in all.
constexpr int kVideoAttempts = 20;
constexpr int kVideoRetryMs = 50;

class WindowBackend;
// Set only once Open has fully succeeded and cleared in Close; ReadWindowPixels reaches the window
// through it.
WindowBackend* g_window = nullptr;

class WindowBackend : public Backend {
public:
    explicit WindowBackend(const Options& options)
        : scale_(std::max(options.scale, 1)), name_(options.programName), title_(options.title) {}
    ~WindowBackend() override { Close(); }

    bool Open(std::string* error) override {
        // Touches stay touches and the mouse stays the mouse: no synthesised copies.
        SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
        // No accelerated window framebuffer and nearest-pixel scaling, so the turned frame is
        // copied as plain pixels.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        const std::string kNoDisplay = name_ + ": cannot open a window (no display); the headless mode needs none";
        // With none of these set, no display or chosen driver can be reached, so the failure comes
        // at once rather than from SDL.
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) {
            *error = kNoDisplay;
            return false;
        }
        if (!StartVideo(error)) {
            // StartVideo leaves the error empty when it only ever found drivers that show nothing,
            // which amounts to having no display.
            if (error->empty()) *error = kNoDisplay;
            return false;
        }
        int maxW = kMaxWindowWidth, maxH = kMaxWindowHeight;
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            // For example, a usable area of 1920×1080 bounds the first window to 1728×972.
            maxW = usable.w * 9 / 10;
            maxH = usable.h * 9 / 10;
        }
        landscape::Size size = landscape::InitialWindowSize(scale_, maxW, maxH);
        // Window size is in the same coordinates that InputImage and the mouse and finger events
        // use.
        window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
        if (!window_) {
            *error = name_ + ": cannot open a window (" + SDL_GetError() + "); the headless mode needs no display";
            return false;
        }
        SDL_SetWindowMinimumSize(window_, landscape::kWidthPoints / 2, landscape::kHeightPoints / 2);
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            *error = name_ + ": cannot draw into the window (" + SDL_GetError() + ")";
            return false;
        }
        // Elapsed counts from here, so the run loop's clock starts at zero when the window opens.
        start_ = std::chrono::steady_clock::now();
        g_window = this;
        // No texture exists yet, so this only clears the window to black.
        Draw(true);
        return true;
    }

    // Starts SDL's video. Without a display SDL falls back to drivers that show
    // nothing; a window nobody can see or close would run for ever, so those
    // are taken only on request. An X server resets for a moment when its last
    // client leaves (a virtual one in particular), so a refused display is
    // tried again for a second before giving up.
    bool StartVideo(std::string* error) {
        // A driver named through the environment is taken even if blind, and a failure to start it
        // is final.
        const bool driverChosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
        for (int attempt = 0; attempt < kVideoAttempts; ++attempt) {
            if (attempt > 0) SDL_Delay(kVideoRetryMs);
            // A failed start, when no driver was chosen, keeps its message and is tried again, so
            // after the last attempt the error holds SDL's latest reason.
            if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
                *error = name_ + ": cannot open a window (" + SDL_GetError() + "); the headless mode needs no display";
                if (driverChosen) return false;
                continue;
            }
            const char* driver = SDL_GetCurrentVideoDriver();
            bool blind = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
            if (driverChosen || !blind) {
                sdlStarted_ = true;
                return true;
            }
            // A blind driver is shut down again and its error cleared, so if every attempt ends
            // here Open reports no display.
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            error->clear();
        }
        return false;
    }

    bool TakesEveryFrame() const override { return true; }
    void Present(const Frame& frame) override {
        // The portrait frame turned clockwise is landscape: its width is the frame's height, hence
        // w and h swapped below.
        landscape::RotateClockwise(frame, &pixels_);
        if (pixels_.empty()) return;
        const int w = frame.height, h = frame.width;
        // A texture is made again only when the size changes; if creation fails, texture_ stays
        // null and the next present tries again.
        if (!texture_ || w != textureW_ || h != textureH_) {
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, w, h);
            textureW_ = w;
            textureH_ = h;
            if (!texture_) return;
        }
        // Rows are w pixels of 4 bytes each in RGBA32.
        SDL_UpdateTexture(texture_, nullptr, pixels_.data(), w * 4);
        Draw(true);
    }

    void Run(AppSession* session) override {
        session_ = session;
        RunLoop& loop = RunLoop::Main();
        while (!loop.Terminated()) {
            loop.SetNow(Elapsed());
            Nanos next = loop.NextEventTime();
            int waitMs = kMaxWaitMs;
            if (next != kNever) {
                Nanos ahead = next - loop.Now();
                // Rounded up to whole milliseconds and capped: a timer due in 2.3 ms gives
                // (2,300,000 + 999,999) / 1,000,000 = 3 ms; one due in 250 ms gives 100.
                waitMs = ahead <= 0 ? 0 : static_cast<int>(std::min<Nanos>((ahead + 999999) / 1000000, kMaxWaitMs));
            }
            SDL_Event event;
            // Every queued input is handled before any timers fire, so touches reach the session
            // ahead of the work they should affect.
            if (SDL_WaitEventTimeout(&event, waitMs)) {
                Handle(event);
                while (!loop.Terminated() && SDL_PollEvent(&event)) Handle(event);
            }
            // Only events due by now are delivered, and the clock is refreshed before each one
            // since a delivery can take time.
            for (int i = 0; i < kMaxEventsPerPass && !loop.Terminated(); ++i) {
                loop.SetNow(Elapsed());
                if (loop.DeliverNext(loop.Now(), false) == RunLoop::Delivered::kNothing) break;
            }
        }
        session_ = nullptr;
    }

    void Close() override {
        if (g_window == this) g_window = nullptr;
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        if (renderer_) SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        if (sdlStarted_) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            // SDL_WasInit(0) gives the mask of subsystems still running; zero means none, so SDL
            // can be shut down fully.
            if (SDL_WasInit(0) == 0) SDL_Quit();  // nobody else in the process uses SDL
            sdlStarted_ = false;
        }
    }

    bool ReadPixels(std::vector<uint8_t>* rgba, int* width, int* height, landscape::Rect* image) {
        // Drawing without presenting lets the read see the composed window; the present comes
        // after the read.
        Draw(false);
        int w = 0, h = 0;
        // width, height and image are written only on success; rgba may already have been resized
        // when the read fails.
        if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return false;
        rgba->resize(static_cast<size_t>(w) * h * 4);
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, rgba->data(), w * 4) != 0) return false;
        SDL_RenderPresent(renderer_);
        *width = w;
        *height = h;
        *image = landscape::Fit(w, h);
        return true;
    }

private:
    Nanos Elapsed() const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
    }

    // The clear leaves the bars black around the fitted image; ReadPixels passes false so it can
    // read before presenting.
    void Draw(bool present) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        int w = 0, h = 0;
        if (texture_ && SDL_GetRendererOutputSize(renderer_, &w, &h) == 0) {
            landscape::Rect r = landscape::Fit(w, h);
            SDL_Rect dst{r.x, r.y, r.w, r.h};
            SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        }
        if (present) SDL_RenderPresent(renderer_);
    }

    // The landscape image's rectangle in window coordinates (those of input events).
    landscape::Rect InputImage() const {
        int w = 0, h = 0;
        // Draw fits into the renderer's output size instead; the two sizes can differ on
        // high-density displays.
        SDL_GetWindowSize(window_, &w, &h);
        return landscape::Fit(w, h);
    }

    // Phase 0 begins, 1 moves and anything else ends a touch.
    void Touch(int phase, int64_t id, float wx, float wy) {
        TouchTracker& touches = session_->Touches();
        Point p = landscape::WindowToView(wx, wy, InputImage());
        if (phase == 0) {
            // A finger that lands on the black bars is not on the phone.
            if (!landscape::InsideView(p) || touches.IsDown(id)) return;
            touches.Began({{id, true, p}});
            return;
        }
        if (!touches.IsDown(id)) return;
        TouchTracker::Change change{id, true, landscape::ClampToView(p)};
        if (phase == 1) {
            touches.Moved({change});
        } else {
            touches.Ended({change});
        }
    }

    // Each SDL device and finger pair gets a small id from 1 upwards, made only on a finger's
    // first touch; an unknown finger gives -1.
    int64_t FingerId(SDL_TouchID device, SDL_FingerID finger, bool create) {
        auto key = std::make_pair(static_cast<int64_t>(device), static_cast<int64_t>(finger));
        auto it = fingers_.find(key);
        if (it != fingers_.end()) return it->second;
        if (!create) return -1;
        int64_t id = nextFingerId_++;
        fingers_[key] = id;
        return id;
    }

    void CancelTouches() {
        session_->Touches().CancelAll();
        fingers_.clear();
        // Releases the capture taken when the mouse button went down.
        if (mouseDown_) SDL_CaptureMouse(SDL_FALSE);
        mouseDown_ = false;
    }

    void Shake() { RunLoop::Main().Accel().StartShake(Elapsed()); }

    void Handle(const SDL_Event& e) {
        RunLoop& loop = RunLoop::Main();
        switch (e.type) {
            case SDL_QUIT: loop.RequestTermination(0); break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: loop.RequestTermination(0); break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        CancelTouches();
                        session_->SetActive(false);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED: session_->SetActive(true); break;
                    case SDL_WINDOWEVENT_MOVED:
                        // The detector gets the time in seconds and the window's new position, and
                        // reports when the moves amount to a shake.
                        if (shake_.OnMoved(static_cast<double>(Elapsed()) / kNanosPerSecond, e.window.data1,
                                           e.window.data2))
                            Shake();
                        break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_EXPOSED: Draw(true); break;
                    default: break;
                }
                break;
            case SDL_KEYDOWN:
                if (e.key.repeat) break;
                switch (e.key.keysym.sym) {
                    case SDLK_ESCAPE: loop.RequestTermination(0); break;
                    case SDLK_s:
                    case SDLK_SPACE: Shake(); break;
                    case SDLK_1:
                    case SDLK_2:
                    case SDLK_3:
                    // The digit's offset from '0' is the orientation: key 3 gives 3.
                    case SDLK_4: Device::Current()->SetOrientation(static_cast<int>(e.key.keysym.sym - SDLK_0)); break;
                    default: break;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                // Mouse events SDL makes from touches, other buttons and a second press while one
                // is held are ignored.
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || mouseDown_) break;
                Touch(0, kMouseTouchId, static_cast<float>(e.button.x), static_cast<float>(e.button.y));
                // A press on the bars is not taken, so mouseDown_ stays false and the following
                // moves and release are ignored.
                mouseDown_ = session_->Touches().IsDown(kMouseTouchId);
                // Keep the finger's moves coming when it leaves the window.
                if (mouseDown_) SDL_CaptureMouse(SDL_TRUE);
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_) break;
                Touch(1, kMouseTouchId, static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
                Touch(2, kMouseTouchId, static_cast<float>(e.button.x), static_cast<float>(e.button.y));
                mouseDown_ = false;
                SDL_CaptureMouse(SDL_FALSE);
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                int phase = e.type == SDL_FINGERDOWN ? 0 : e.type == SDL_FINGERMOTION ? 1 : 2;
                int64_t id = FingerId(e.tfinger.touchId, e.tfinger.fingerId, phase == 0);
                if (id < 0) break;
                int w = 0, h = 0;
                SDL_GetWindowSize(window_, &w, &h);
                // Finger positions are fractions of the window: x 0.5 in a 960-wide window is 480.
                Touch(phase, id, e.tfinger.x * w, e.tfinger.y * h);
                // A finger that was not taken (it landed on the bars) is forgotten.
                if (phase == 2 || !session_->Touches().IsDown(id))
                    fingers_.erase(std::make_pair(static_cast<int64_t>(e.tfinger.touchId),
                                                  static_cast<int64_t>(e.tfinger.fingerId)));
                break;
            }
            default: break;
        }
    }

    int scale_;
    std::string name_;   // begins the messages
    std::string title_;  // the window's
    bool sdlStarted_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureW_ = 0, textureH_ = 0;
    std::vector<uint8_t> pixels_;
    std::chrono::steady_clock::time_point start_;
    AppSession* session_ = nullptr;
    bool mouseDown_ = false;
    std::map<std::pair<int64_t, int64_t>, int64_t> fingers_;
    // Never reset, so ids keep rising across cancels and are not reused while the backend lives.
    int64_t nextFingerId_ = 1;
    WindowShakeDetector shake_;
};

}  // namespace

// Only builds the backend; Open must succeed before Run.
std::unique_ptr<Backend> MakeWindowBackend(const Options& options) { return std::make_unique<WindowBackend>(options); }

}  // namespace detail

namespace window {

bool ReadWindowPixels(std::vector<uint8_t>* rgba, int* width, int* height, landscape::Rect* image) {
    // False while no window is open, with nothing written to the outputs.
    return detail::g_window && detail::g_window->ReadPixels(rgba, width, height, image);
}

}  // namespace window
}  // namespace platform
