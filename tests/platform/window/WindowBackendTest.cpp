// The window backend on a real display (skipped without one; CI provides a
// virtual one).
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/GLExtensions.h"
#include "platform/Platform.h"
#include "platform/window/WindowBackend.h"

namespace platform {
namespace {

// Whether a real display is there; `bounds`, when given, receives its size.
bool DisplayAvailable(SDL_Rect* bounds = nullptr) {
    // With neither variable set there is no display to try, so SDL is never started; otherwise up
    // to 20 attempts, 50 ms apart (the first without a wait), try to start SDL's video subsystem.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
    // An X server refuses clients for a moment after its last one left: ask a few times.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (attempt > 0) SDL_Delay(50);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) continue;
        const char* driver = SDL_GetCurrentVideoDriver();
        // A driver that draws nowhere, offscreen or dummy, does not count as a display even when
        // SDL starts with it.
        bool real = driver && std::string(driver) != "offscreen" && std::string(driver) != "dummy";
        // When bounds are asked for, failing to read display 0's bounds fails the attempt too, so
        // a caller that needs the size never gets an unfilled rect.
        if (real && bounds && SDL_GetDisplayBounds(0, bounds) != 0) real = false;
        // SDL is shut down after every attempt, found or not, so ApplicationMain later starts it
        // afresh.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
        if (real) return true;
    }
    return false;
}

// A pixel the Painter colours on its own: its place in the 960 x 640 landscape drawable, and the
// red and green it gets; blue is always 0.
struct Mark {
    int X, Y;  // landscape pixel (drawable pixels)
    uint8_t r, g;
};
// Two marks lie on opposite corners of the 960 x 640 image and two inside it; the first and last
// are both pure red.
const Mark kMarks[] = {{30, 100, 255, 0}, {959, 0, 0, 255}, {0, 639, 255, 255}, {500, 321, 255, 0}};

// What a Painter run leaves for the test: whether the frame was presented and read back, the
// window's RGBA pixels and size, the part of the window the landscape image fills, and the
// delegate calls in order.
struct Result {
    bool presented = false;
    bool read = false;
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    landscape::Rect image{0, 0, 0, 0};
    std::vector<std::string> calls;
};

// Draws one frame with marked pixels, reads the window back, then quits.
class Painter : public AppDelegate {
public:
    Painter(View* view, Result* result) : view_(view), result_(result) {}
    // Runs only when launching made a context; that context is made current so the deletes reach
    // the objects DidFinishLaunching created.
    ~Painter() override {
        if (!context_) return;
        GLContext::SetCurrentContext(context_.get());
        oes::glDeleteFramebuffersOES(1, &fb_);
        oes::glDeleteRenderbuffersOES(1, &rb_);
        GLContext::SetCurrentContext(nullptr);
    }
    void DidFinishLaunching() override {
        result_->calls.push_back("launched");
        // If no context can be made or made current, no framebuffer and no timer are set up, so
        // Frame is never scheduled.
        context_ = GLContext::Create(1);
        if (!context_ || !GLContext::SetCurrentContext(context_.get())) return;
        oes::glGenFramebuffersOES(1, &fb_);
        oes::glGenRenderbuffersOES(1, &rb_);
        oes::glBindFramebufferOES(GL_FRAMEBUFFER_OES, fb_);
        oes::glBindRenderbufferOES(GL_RENDERBUFFER_OES, rb_);
        // The renderbuffer's storage comes from the view's layer, so what is drawn into fb_ is
        // what PresentRenderbuffer shows in the window.
        context_->RenderbufferStorageFromDrawable(GL_RENDERBUFFER_OES, view_->Layer());
        oes::glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, rb_);
        // About 60 ticks a second, each calling Frame.
        timer_ = ScheduleRepeatingTimer(1.0 / 60.0, [this] { Frame(); });
    }
    void WillResignActive() override { result_->calls.push_back("resign"); }
    void DidBecomeActive() override { result_->calls.push_back("become"); }
    void WillTerminate() override {
        result_->calls.push_back("terminate");
        // The timer is stopped at the end so no Frame runs during teardown; timer_ stays null if
        // launching failed.
        if (timer_) timer_->Invalidate();
    }

private:
    void Frame() {
        // Only the first tick draws; later ticks return at once, so the pixels read back are those
        // of the one frame drawn.
        if (result_->presented) return;
        GLContext::SetCurrentContext(context_.get());
        oes::glBindFramebufferOES(GL_FRAMEBUFFER_OES, fb_);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // h is the layer's height in pixels, used by the landscape-to-frame conversion and to flip
        // rows for glScissor.
        const int h = view_->Layer()->PixelHeight();
        glEnable(GL_SCISSOR_TEST);
        // Each mark is a 1 x 1 scissored clear, so exactly one frame pixel changes colour and the
        // blue clear stays everywhere else.
        for (const Mark& m : kMarks) {
            int px = 0, py = 0;
            landscape::LandscapeToFramePixel(m.X, m.Y, h, &px, &py);
            glScissor(px, h - 1 - py, 1, 1);  // GL rows count from the bottom
            glClearColor(m.r / 255.0f, m.g / 255.0f, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
        oes::glBindRenderbufferOES(GL_RENDERBUFFER_OES, rb_);
        // Presenting before reading back makes the window show the marked frame; the read fills
        // the window's pixels, its size and the image rectangle.
        result_->presented = context_->PresentRenderbuffer(GL_RENDERBUFFER_OES);
        result_->read = window::ReadWindowPixels(&result_->rgba, &result_->width, &result_->height, &result_->image);
        // Termination is asked for from inside the timer; the test then expects WillTerminate as
        // the last call and ApplicationMain to return 0.
        RequestTermination(0);
    }

    View* view_;
    Result* result_;
    std::unique_ptr<GLContext> context_;
    GLuint fb_ = 0, rb_ = 0;
    Timer* timer_ = nullptr;
};

TEST(WindowBackend, ShowsTheFrameTurnedClockwise) {
    if (!DisplayAvailable()) GTEST_SKIP() << "no display";
    Result result;
    Options options;
    options.scale = 2;
    int status = ApplicationMain(options, [&result](View* view) { return std::make_unique<Painter>(view, &result); });
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(result.presented);
    ASSERT_TRUE(result.read);
    // Once ApplicationMain has returned, a read-back must fail: the window is gone with the run.
    ASSERT_FALSE(window::ReadWindowPixels(&result.rgba, &result.width, &result.height, &result.image))
        << "the window outlived the run";
    EXPECT_EQ(result.calls.front(), "launched");
    EXPECT_EQ(result.calls.back(), "terminate");

    const landscape::Rect& image = result.image;
    ASSERT_GT(image.w, 0);
    // pixel gives the RGBA bytes of window pixel (x, y), rows of result.width pixels counted from
    // the top.
    auto pixel = [&](int x, int y) { return &result.rgba[(static_cast<size_t>(y) * result.width + x) * 4]; };
    // Where the drawable pixel (X, Y) of the 960 x 640 landscape image lands in the window.
    auto windowPixel = [&](int X, int Y, int* wx, int* wy) {
        *wx = image.x + static_cast<int>((X + 0.5) * image.w / 960);
        *wy = image.y + static_cast<int>((Y + 0.5) * image.h / 640);
    };
    // Each mark must show exactly its red and green with no blue. windowPixel takes a drawable
    // pixel's centre: with the image at x = 0 and 960 wide, mark (959, 0) gives wx = 959.5 * 960 /
    // 960 = 959; at 480 wide it would give 479.
    for (const Mark& m : kMarks) {
        int wx = 0, wy = 0;
        windowPixel(m.X, m.Y, &wx, &wy);
        const uint8_t* p = pixel(wx, wy);
        EXPECT_EQ(p[0], m.r) << m.X << "," << m.Y;
        EXPECT_EQ(p[1], m.g) << m.X << "," << m.Y;
        EXPECT_EQ(p[2], 0) << m.X << "," << m.Y;
    }
    int wx = 0, wy = 0;
    windowPixel(480, 320, &wx, &wy);
    EXPECT_EQ(pixel(wx, wy)[2], 255);  // the clear colour in between
    if (image.w == 960 && image.h == 640) {
        // One window pixel per drawable pixel: the marks are single pixels.
        windowPixel(31, 100, &wx, &wy);
        // The pixel right of mark (30, 100), then the one below it, must have no red: the
        // scissored clear touched no neighbour.
        EXPECT_EQ(pixel(wx, wy)[0], 0);
        windowPixel(30, 101, &wx, &wy);
        EXPECT_EQ(pixel(wx, wy)[0], 0);
    }
}

// The window opens at the scale's size (480 x 320 points) where 90 % of the
// display has room for it, and is otherwise shrunk into that room keeping
// its proportions. Runs for the screens of the table: CTest starts Xvfb at
// 1280 x 1024 and at 2560 x 1600.
TEST(WindowBackend, OpensAtTheScalesSizeWhereTheDisplayHasRoom) {
    // screen receives display 0's size; only table rows for that exact size run.
    SDL_Rect screen{0, 0, 0, 0};
    if (!DisplayAvailable(&screen)) GTEST_SKIP() << "no display";
    struct Case {
        int screenW, screenH, scale, w, h;
    };
    // For 1280 x 1024 at scale 4, 1920 x 1280 meets a room of 1152 x 921.6; width limits, so 1152
    // wide and 1152 / 1.5 = 768 tall, which fits the height, the same size as at scale 3.
    const Case cases[] = {
        {2560, 1600, 1, 480, 320},   {2560, 1600, 3, 1440, 960}, {2560, 1600, 4, 1920, 1280},
        {2560, 1600, 5, 2160, 1440},  // 2400 x 1600 passes 2304 x 1440: as tall as the room
        {1280, 1024, 2, 960, 640},   {1280, 1024, 3, 1152, 768},  // 1440 x 960 passes 1152 x 921: as wide
        {1280, 1024, 4, 1152, 768},
    };
    // ran counts the rows that matched, so a display with no row ends as a skip rather than a
    // pass.
    int ran = 0;
    for (const Case& c : cases) {
        if (c.screenW != screen.w || c.screenH != screen.h) continue;
        SCOPED_TRACE(testing::Message() << c.screenW << "x" << c.screenH << " at scale " << c.scale);
        ++ran;
        Result result;
        Options options;
        options.scale = c.scale;
        const int status =
            ApplicationMain(options, [&result](View* view) { return std::make_unique<Painter>(view, &result); });
        EXPECT_EQ(status, 0);
        // Only the read-back matters here: its size is the window's, and the image rectangle must
        // fill it whole, with no bars.
        ASSERT_TRUE(result.read);
        EXPECT_EQ(result.width, c.w);
        EXPECT_EQ(result.height, c.h);
        // The landscape image fills the window it was opened for.
        EXPECT_EQ(result.image.w, c.w);
        EXPECT_EQ(result.image.h, c.h);
    }
    if (ran == 0) GTEST_SKIP() << "no case for a " << screen.w << "x" << screen.h << " display";
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// What InputApp saw: delegate calls in order, each touch's kind and place in view points, the x of
// every accelerometer reading, and the image rectangle read on the first tick.
struct InputLog {
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, Point>> touches;
    std::vector<double> readingsX;
    landscape::Rect image{0, 0, 0, 0};
};

// Feeds the window synthetic input from its timer and records what arrives.
class InputApp : public AppDelegate, public ViewResponder, public AccelerometerDelegate {
public:
    // The app is its view's responder, with several touches allowed, and the accelerometer's
    // delegate at one reading per 0.05 s; the destructor detaches it so the shared accelerometer
    // does not keep calling a destroyed app.
    InputApp(View* view, InputLog* log) : view_(view), log_(log) {
        view_->SetResponder(this);
        view_->SetMultipleTouchEnabled(true);
        Accelerometer::Shared()->SetUpdateInterval(0.05);
        Accelerometer::Shared()->SetDelegate(this);
    }
    ~InputApp() override { Accelerometer::Shared()->SetDelegate(nullptr); }
    void DidFinishLaunching() override {
        timer_ = ScheduleRepeatingTimer(1.0 / 60.0, [this] { Tick(); });
    }
    void WillResignActive() override { log_->calls.push_back("resign"); }
    void DidBecomeActive() override { log_->calls.push_back("become"); }
    void WillTerminate() override {
        log_->calls.push_back("terminate");
        timer_->Invalidate();
    }
    void TouchesBegan(const TouchSet& t, Event*) override { Record("began", t); }
    void TouchesMoved(const TouchSet& t, Event*) override { Record("moved", t); }
    void TouchesEnded(const TouchSet& t, Event*) override { Record("ended", t); }
    void TouchesCancelled(const TouchSet& t, Event*) override { Record("cancelled", t); }
    void LayoutSubviews() override {}
    void DidAccelerate(double x, double, double) override { log_->readingsX.push_back(x); }

private:
    void Record(const char* kind, const TouchSet& touches) {
        // One entry per touch in the set, located in view_'s coordinates, so a set of two touches
        // gives two entries.
        for (const Touch* t : touches) log_->touches.emplace_back(kind, t->LocationInView(view_));
    }
    static void PushMouse(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        // A motion carries the left button as held, so it reads as a drag; button events name the
        // left button and where it went down or up.
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
            e.motion.state = SDL_BUTTON_LMASK;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
    }
    static void PushWindow(Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        SDL_PushEvent(&e);
    }
    static void PushKey(SDL_Keycode key) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        SDL_PushEvent(&e);
    }
    void Tick() {
        // ticks_ counts timer ticks; input is pushed on ticks 1, 5 and 45 only.
        ++ticks_;
        if (ticks_ == 1) {
            std::vector<uint8_t> rgba;
            int w = 0, h = 0;
            // The image rectangle is read first: window pixels for landscape points depend on
            // where the image sits and how big it is.
            window::ReadWindowPixels(&rgba, &w, &h, &log_->image);
            const landscape::Rect& r = log_->image;
            // Landscape points (100, 50) and (110, 60): view points (50, 380) and (60, 370).
            PushMouse(SDL_MOUSEBUTTONDOWN, r.x + 100 * r.w / 480, r.y + 50 * r.h / 320);
            PushMouse(SDL_MOUSEMOTION, r.x + 110 * r.w / 480, r.y + 60 * r.h / 320);
            PushMouse(SDL_MOUSEBUTTONUP, r.x + 110 * r.w / 480, r.y + 60 * r.h / 320);
            PushMouse(SDL_MOUSEBUTTONDOWN, r.x - 1, r.y - 1);  // on a bar (or off the image): ignored
            PushMouse(SDL_MOUSEBUTTONUP, r.x - 1, r.y - 1);
            // The S key is the shake key whose +1.5 and -1.5 readings the test looks for.
            PushKey(SDLK_s);
        } else if (ticks_ == 5) {
            // A loss then a gain of focus, expected as resign and then become.
            PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
            PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
        } else if (ticks_ == 45) {
            // Escape comes last; the run must then end with WillTerminate as the final call.
            PushKey(SDLK_ESCAPE);
        }
    }

    View* view_;
    InputLog* log_;
    Timer* timer_ = nullptr;
    int ticks_ = 0;
};

TEST(WindowBackend, InputBecomesTouchesReadingsAndActivityChanges) {
    if (!DisplayAvailable()) GTEST_SKIP() << "no display";
    InputLog log;
    Options options;
    options.scale = 2;
    EXPECT_EQ(ApplicationMain(options, [&log](View* view) { return std::make_unique<InputApp>(view, &log); }), 0);
    // Only the three touches of the press inside the image may arrive; the press at (r.x - 1, r.y
    // - 1) must add none.
    ASSERT_EQ(log.touches.size(), 3u);
    const char* kinds[] = {"began", "moved", "ended"};
    // Landscape (100, 50) and (110, 60) become view (50, 380) and (60, 370): the view's x is the
    // landscape y and its y is 480 minus the landscape x; within 1 point for the integer pixel
    // steps.
    const Point points[] = {{50, 380}, {60, 370}, {60, 370}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log.touches[i].first, kinds[i]);
        EXPECT_NEAR(log.touches[i].second.x, points[i].x, 1.0) << i;
        EXPECT_NEAR(log.touches[i].second.y, points[i].y, 1.0) << i;
    }
    // The shake key: +1.5 g, then -1.5 g on x, then the rest reading again.
    ASSERT_FALSE(log.readingsX.empty());
    // plus and minus hold the 1-based index of the first +1.5 and first -1.5 reading, 0 for never,
    // so the second check needs -1.5 to come after +1.5.
    size_t plus = 0, minus = 0;
    for (size_t i = 0; i < log.readingsX.size(); ++i) {
        if (log.readingsX[i] == 1.5 && !plus) plus = i + 1;
        if (log.readingsX[i] == -1.5 && !minus) minus = i + 1;
    }
    EXPECT_GT(plus, 0u);
    EXPECT_GT(minus, plus);
    EXPECT_EQ(log.readingsX.back(), 0.0);
    // Focus lost and gained: resign, then become, then the end.
    auto resign = std::find(log.calls.begin(), log.calls.end(), "resign");
    ASSERT_NE(resign, log.calls.end());
    EXPECT_NE(std::find(resign, log.calls.end(), "become"), log.calls.end());
    EXPECT_EQ(log.calls.back(), "terminate");
}

TEST(WindowBackend, WithoutADisplayMainReturnsOne) {
    // Both variables are saved before unsetting so they can be put back whatever ApplicationMain
    // does.
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    std::string wayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    bool launched = false;
    ::testing::internal::CaptureStderr();
    // The factory only records that it was called; the run must fail before any delegate is made.
    int status = ApplicationMain(Options(), [&launched](View*) {
        launched = true;
        return std::unique_ptr<AppDelegate>();
    });
    std::string err = ::testing::internal::GetCapturedStderr();
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
    // The skip comes after the variables are restored, so later tests still see the display.
    if (std::getenv("SDL_VIDEODRIVER")) GTEST_SKIP() << "SDL_VIDEODRIVER picks a driver";
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(launched);
    EXPECT_EQ(err, "orbelline: cannot open a window (no display); the headless mode needs none\n");
}

}  // namespace
}  // namespace platform
