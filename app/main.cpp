// orbelline: the crystal-ball application, in a window or headless.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/EAGLView.h"
#include "app/OrbellineAppDelegate.h"
#include "engine/world/ResPacker.h"
#include "platform/Files.h"
#include "platform/Platform.h"

namespace {

// The size limit CheckBundle hands to OpenRegularFile when it opens the pack; it is the pack
// reader's own maximum file size.
constexpr uint64_t kMaxPackBytes = eRES_PACKER_MAX_FILE;

// Printed alone to standard output for --help, and after the message on standard error when an
// option lacks its value or is unknown.
const char kUsage[] =
    "usage: orbelline [--headless | --window] [--script FILE] [--scale N] [--seed N]\n"
    "                 [--bundle DIR] [--out DIR] [--quit-after S]\n"
    "                 [--screenshot FILE] [--stats] [--help]\n"
    "\n"
    "Runs the crystal ball in a window (the phone held in landscape), or headless\n"
    "on a simulated clock with input from a script.\n"
    "\n"
    "  --headless     no window: render off-screen (the default without a display)\n"
    "  --window       force the window\n"
    "  --script FILE  headless input script (see the README, \"Headless scripts\")\n"
    "  --scale N      pixels per point (headless default 1, window default 2)\n"
    "  --seed N       start the simulated clock at N seconds; the random answers\n"
    "                 are seeded from that clock, so runs repeat exactly\n"
    "  --bundle DIR   application bundle (holds Data/); default: build/bundle\n"
    "  --out DIR      where headless PNGs go (default: the current directory)\n"
    "  --quit-after S terminate after S seconds (real time in the window,\n"
    "                 simulated headless); with --screenshot FILE the last\n"
    "                 frame is written there first\n"
    "  --screenshot FILE  the PNG written by --quit-after\n"
    "  --stats        at the end, print frames per second and the median (p50)\n"
    "                 and 99th percentile (p99) intervals between frames, in\n"
    "                 real time\n"
    "  --help         this text\n";

// Accepts only a whole base-10 number within [min, max]; on refusal *out is left untouched. For 1
// to 4, "3" passes, "3x" stops at x and fails, and "0" falls below min. A value too large for long
// long comes back clamped from strtoll and then fails the max test.
bool ParseInt(const char* text, long long min, long long max, long long* out) {
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (!text[0] || *end || v < min || v > max) return false;
    *out = v;
    return true;
}

// Resolves the running executable through /proc/self/exe, or takes argv0 when readlink fails, then
// drops the last two path components. For /opt/b/bin/orbelline that gives /opt/b/bin, then /opt/b,
// and the answer /opt/b/bundle. A bare name such as "orbelline" has no slash at either step and
// yields "./bundle".
std::string DefaultBundle(const char* argv0) {
    // The build puts the bundle beside bin/: <build>/bundle.
    char exe[4096];
    // readlink adds no terminating NUL, so the string below is built from the returned length n.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(argv0);
    size_t slash = path.rfind('/');
    std::string binDir = slash == std::string::npos ? "." : path.substr(0, slash);
    slash = binDir.rfind('/');
    std::string buildDir = slash == std::string::npos ? "." : binDir.substr(0, slash);
    return buildDir + "/bundle";
}

// A bundle the program cannot use is refused before anything starts, so that
// nothing outside it (another pack, another log) is ever touched.
bool CheckBundle(const std::string& dir, std::string* why) {
    // The checks run from cheapest to deepest: existence, being a directory, permission to read
    // and enter, the pack opening as a regular file, then a walk over the pack's entries. The
    // first failure fills *why and stops.
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = "is not a directory";
        return false;
    }
    // R_OK lets the directory be listed and X_OK lets paths inside it be looked up.
    if (access(dir.c_str(), R_OK | X_OK) != 0) {
        *why = std::string("cannot enter the bundle: ") + std::strerror(errno);
        return false;
    }
    std::string packWhy;
    FILE* pack = platform::OpenRegularFile(dir + "/" + EAGLView::kPackPath, kMaxPackBytes, &packWhy);
    if (!pack) {
        *why = std::string(EAGLView::kPackPath) + ": " + packWhy;
        return false;
    }
    // Every entry whole, or the pack is named as damaged rather than the
    // first entry the program happens to look up in it.
    struct stat packStat {};
    char damage[512] = "";
    // The walk runs only when fstat succeeds, and it is told the file's size. A failing walk
    // writes its reason into damage, which stays empty if fstat is what failed.
    const bool whole = fstat(fileno(pack), &packStat) == 0 &&
                       eSUCCEEDED(eResPackerWalk(pack, static_cast<uint64_t>(packStat.st_size), nullptr, nullptr,
                                                 damage, sizeof damage));
    // Closed on both outcomes, before the verdict is turned into a message.
    std::fclose(pack);
    if (!whole) {
        *why = std::string(EAGLView::kPackPath) + ": the pack is damaged (" + damage + ")";
        return false;
    }
    return true;
}

// Anchors a relative path to the working directory current during argument parsing: with /tmp
// current, "shots/a.png" becomes /tmp/shots/a.png. Empty and absolute paths come back unchanged,
// and so does any path when getcwd fails.
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof(cwd))) return path;
    return std::string(cwd) + "/" + path;
}

}  // namespace

int main(int argc, char** argv) {
    platform::Options options;
    bool forceWindow = false, forceHeadless = false;
    long long scale = 0;
    double quitAfter = 0;
    std::string screenshot;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as this option's value by advancing i, so the loop skips it.
        // When there is none, the process exits with status 2 after the usage text.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "orbelline: %s needs a value\n%s", name, kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        // Answers at once with status 0, so options after --help are not examined and earlier ones
        // have no effect.
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--headless") {
            forceHeadless = true;
        } else if (a == "--window") {
            forceWindow = true;
        } else if (a == "--script") {
            // A script implies headless, which is why --window together with --script is refused
            // after the loop.
            options.scriptPath = Absolute(value("--script"));
            forceHeadless = true;
        } else if (a == "--scale") {
            const char* v = value("--scale");
            if (!ParseInt(v, 1, 4, &scale)) {
                std::fprintf(stderr, "orbelline: --scale must be 1 to 4, not \"%s\"\n", v);
                return 2;
            }
        } else if (a == "--seed") {
            const char* v = value("--seed");
            long long seed = 0;
            // The seed is a count of seconds from 1 to 4000000000; fixedSeed records that one was
            // given.
            if (!ParseInt(v, 1, 4000000000LL, &seed)) {
                std::fprintf(stderr, "orbelline: --seed must be a positive number of seconds, not \"%s\"\n", v);
                return 2;
            }
            options.fixedSeed = true;
            options.seed = seed;
        } else if (a == "--bundle") {
            options.bundleDir = Absolute(value("--bundle"));
        } else if (a == "--quit-after") {
            const char* v = value("--quit-after");
            char* end = nullptr;
            quitAfter = std::strtod(v, &end);
            // Refuses an empty value, trailing text, zero or negatives, and anything above 86400
            // seconds. Writing !(quitAfter > 0) also catches "nan", for which every comparison is
            // false.
            if (!*v || *end || !(quitAfter > 0) || quitAfter > 86400) {
                std::fprintf(stderr, "orbelline: --quit-after must be a number of seconds, not \"%s\"\n", v);
                return 2;
            }
        } else if (a == "--screenshot") {
            screenshot = Absolute(value("--screenshot"));
        } else if (a == "--stats") {
            options.stats = true;
        } else if (a == "--out") {
            options.outputDir = Absolute(value("--out"));
        } else {
            std::fprintf(stderr, "orbelline: unknown option \"%s\"\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    // Checked after the whole command line, so the order of the options does not matter.
    if (forceWindow && forceHeadless) {
        std::fprintf(stderr, "orbelline: --window cannot go with --headless or --script\n");
        return 2;
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool hasDisplay = (display && *display) || (wayland && *wayland);
    // Without a forced mode, the environment decides: DISPLAY or WAYLAND_DISPLAY set and non-empty
    // means a window. --window is kept even when there is no display.
    options.headless = forceHeadless || (!forceWindow && !hasDisplay);
    // scale stays 0 unless --scale was given; the defaults are 1 headless and 2 in the window.
    options.scale = static_cast<int>(scale ? scale : (options.headless ? 1 : 2));
    if (options.bundleDir.empty()) options.bundleDir = DefaultBundle(argv[0]);
    std::string bundleWhy;
    // Bundle problems exit with 1 and usage errors with 2. The bundle is checked before the
    // --screenshot pairing below, so a bad bundle is reported first.
    if (!CheckBundle(options.bundleDir, &bundleWhy)) {
        std::fprintf(stderr, "orbelline: %s: %s\n", platform::Printable(options.bundleDir).c_str(), bundleWhy.c_str());
        return 1;
    }

    if (!screenshot.empty() && quitAfter <= 0) {
        std::fprintf(stderr, "orbelline: --screenshot goes with --quit-after\n");
        return 2;
    }

    // Set from the timer callback; it lives in main's frame, which the by-reference captures below
    // rely on.
    bool screenshotFailed = false;
    // The factory builds the GL view on the platform view first; when that view cannot be made, it
    // hands back a null delegate.
    int status = platform::ApplicationMain(options, [&](platform::View* view) -> std::unique_ptr<platform::AppDelegate> {
        std::unique_ptr<EAGLView> glView = EAGLView::initWithCoder(view);
        if (!glView) return nullptr;
        if (quitAfter > 0) {
            // Only with --quit-after. When the timer fires, the last presented frame is written to
            // the --screenshot path if one was given. Termination is then requested with status 0
            // whether or not the write succeeded.
            platform::ScheduleRepeatingTimer(quitAfter, [&screenshot, &screenshotFailed] {
                if (!screenshot.empty()) {
                    std::string error;
                    if (!platform::WritePngFile(screenshot, platform::LastPresentedFrame(), &error)) {
                        std::fprintf(stderr, "orbelline: %s\n", error.c_str());
                        screenshotFailed = true;
                    }
                }
                platform::RequestTermination(0);
            });
        }
        return std::make_unique<OrbellineAppDelegate>(view, std::move(glView));
    });
    // A failed screenshot turns a clean exit into 1; a nonzero status from ApplicationMain is
    // passed on unchanged.
    if (status == 0 && screenshotFailed) return 1;
    return status;
}
