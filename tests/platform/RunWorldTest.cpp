// RunWorld's command line, as a user of a program built on the host meets
// it: the probe world (tests/host) run with each option, good and bad, in a
// folder of its own and without a display.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/ToolRun.h"

namespace {

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

struct Picture {
    bool read = false;
    unsigned width = 0, height = 0;
    bool opaque = true;
};

Picture ReadPicture(const std::string& path) {
    Picture p;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return p;
    p.read = true;
    p.width = image.width;
    p.height = image.height;
    for (size_t i = 3; i < rgba.size(); i += 4) p.opaque = p.opaque && rgba[i] == 0xFF;
    return p;
}

// The lines of standard error that are not the engine's trace ("# ...").
std::vector<std::string> Refusals(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("# ", 0) != 0) lines.push_back(line);
    return lines;
}

class RunWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = ::testing::TempDir() + "run_world_" + std::to_string(getpid());
        std::filesystem::remove_all(dir_);
        ASSERT_TRUE(std::filesystem::create_directories(dir_));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs the probe without a display in a fresh work folder (holding an
    // empty "sub") with `args`, where "{dir}" stands for that folder; the
    // exit status.
    int Run(const std::vector<std::string>& args) {
        work_ = dir_ + "/run" + std::to_string(++runs_);
        std::filesystem::create_directories(work_ + "/sub");
        std::vector<std::string> given;
        for (const std::string& a : args) given.push_back(Replace(a, "{dir}", work_));
        const tooltest::Result r = tooltest::Spawn(RUN_WORLD_PROBE, given, dir_, {"DISPLAY", "WAYLAND_DISPLAY"}, work_);
        out_ = r.out;
        err_ = r.err;
        return r.status;
    }

    std::string dir_, work_, out_, err_;
    int runs_ = 0;
};

TEST_F(RunWorldTest, GoodCommandLinesRunTheWorldAndWriteItsPicture) {
    const std::string script = dir_ + "/two.script";
    std::ofstream(script) << "frames 2\ndown 1 100 100\nup 1\ndown 2 50 50\nup 2\nframes 10\n";
    struct Case {
        std::vector<std::string> args;
        const char* said;     // on standard output
        const char* picture;  // in the work folder
        unsigned width, height;
    };
    const std::vector<Case> cases = {
        // No display: headless without asking, the settings' frame, scale 1.
        {{}, "frames 3, touches 0", "probe.png", 480, 320},
        {{"--headless"}, "frames 3, touches 0", "probe.png", 480, 320},
        {{"--headless", "--frames", "1"}, "frames 1,", "probe.png", 480, 320},
        {{"--headless", "--frames", "100"}, "frames 100,", "probe.png", 480, 320},
        {{"--headless", "--scale", "2"}, "frames 3,", "probe.png", 960, 640},
        {{"--scale", "4", "--frames", "2"}, "frames 2,", "probe.png", 1920, 1280},
        {{"--headless", "--picture", "sub/there.png"}, "frames 3,", "sub/there.png", 480, 320},
        {{"--headless", "--bundle", "sub"}, "bundle {dir}/sub\n", "probe.png", 480, 320},
        // A script runs headless, its fingers reach the world.
        {{"--script", script, "--frames", "5"}, "frames 5, touches 2", "probe.png", 480, 320},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        ASSERT_EQ(Run(c.args), 0) << err_;
        EXPECT_NE(out_.find(Replace(c.said, "{dir}", work_)), std::string::npos) << out_;
        EXPECT_TRUE(Refusals(err_).empty()) << err_;
        const Picture p = ReadPicture(work_ + "/" + c.picture);
        ASSERT_TRUE(p.read) << c.picture;
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        // The window is opaque, so is its picture.
        EXPECT_TRUE(p.opaque);
    }
}

TEST_F(RunWorldTest, HelpDescribesEveryOption) {
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        ASSERT_EQ(Run({"--headless", help}), 0);
        EXPECT_EQ(out_.rfind("usage: probe ", 0), 0u) << out_;
        for (const char* option : {"--headless", "--window", "--scale N", "--frames N", "--picture FILE",
                                   "--script FILE", "--bundle DIR", "--help"})
            EXPECT_NE(out_.find(std::string("  ") + option), std::string::npos) << option;
        EXPECT_NE(out_.find("The host's test world."), std::string::npos);
        EXPECT_TRUE(err_.empty()) << err_;
        EXPECT_FALSE(ReadPicture(work_ + "/probe.png").read);
    }
}

TEST_F(RunWorldTest, BadCommandLinesAreRefusedInOneLine) {
    struct Case {
        std::vector<std::string> args;
        int status;  // 2: the command line; 1: what it names cannot be used
        const char* line;
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, 2, "probe: unknown option \"--bogus\" (try --help)"},
        {{"picture.png"}, 2, "probe: unknown option \"picture.png\" (try --help)"},
        {{"--frames"}, 2, "probe: a value is missing after \"--frames\" (try --help)"},
        {{"--headless", "--picture"}, 2, "probe: a value is missing after \"--picture\" (try --help)"},
        {{"--script"}, 2, "probe: a value is missing after \"--script\" (try --help)"},
        {{"--bundle"}, 2, "probe: a value is missing after \"--bundle\" (try --help)"},
        {{"--scale"}, 2, "probe: a value is missing after \"--scale\" (try --help)"},
        {{"--frames", "0"}, 2, "probe: --frames must be 1 to 100, not \"0\""},
        {{"--frames", "101"}, 2, "probe: --frames must be 1 to 100, not \"101\""},
        {{"--frames", "-3"}, 2, "probe: --frames must be 1 to 100, not \"-3\""},
        {{"--frames", "2x"}, 2, "probe: --frames must be 1 to 100, not \"2x\""},
        {{"--frames", ""}, 2, "probe: --frames must be 1 to 100, not \"\""},
        {{"--frames", "99999999999999999999"}, 2, "probe: --frames must be 1 to 100, not \"99999999999999999999\""},
        {{"--scale", "0"}, 2, "probe: --scale must be 1 to 4, not \"0\""},
        {{"--scale", "5"}, 2, "probe: --scale must be 1 to 4, not \"5\""},
        {{"--window", "--headless"}, 2, "probe: --window cannot go with --headless or --script"},
        {{"--script", "{dir}/none.script", "--window"}, 2, "probe: --window cannot go with --headless or --script"},
        // A control byte in an argument is shown, not sent to the terminal.
        {{"--bogus\x1b[2J"}, 2, "probe: unknown option \"--bogus\\x1b[2J\" (try --help)"},
        // Well formed, but what they name cannot be used.
        {{"--window"}, 1, "probe: cannot open a window (no display); the headless mode needs none"},
        {{"--script", "{dir}/none.script"}, 1, "probe: {dir}/none.script: cannot read the script: "},
        {{"--headless", "--picture", "{dir}/no/such/folder.png"}, 1, "probe: cannot write {dir}/no/such/folder.png"},
    };
    for (const Case& c : cases) {
        std::string args;
        for (const std::string& a : c.args) args += a + " ";
        SCOPED_TRACE(args);
        EXPECT_EQ(Run(c.args), c.status);
        const std::vector<std::string> refusals = Refusals(err_);
        ASSERT_EQ(refusals.size(), 1u) << err_;
        EXPECT_EQ(refusals[0].rfind(Replace(c.line, "{dir}", work_), 0), 0u) << refusals[0];
        // A bad command line is refused before any world is made.
        if (c.status == 2) {
            EXPECT_TRUE(out_.empty()) << out_;
        }
    }
}

// Asked for a picture at frame 50 while the script ends after 5: no
// picture, and the run says so rather than pass for a good one.
TEST_F(RunWorldTest, ARunEndingBeforeItsPictureFails) {
    const std::string script = dir_ + "/short.script";
    std::ofstream(script) << "frames 5\n";
    EXPECT_EQ(Run({"--script", script, "--frames", "50"}), 1);
    const std::vector<std::string> refusals = Refusals(err_);
    ASSERT_EQ(refusals.size(), 1u) << err_;
    EXPECT_EQ(refusals[0], "probe: the run ended before frame 50, no picture written");
    EXPECT_FALSE(ReadPicture(work_ + "/probe.png").read);
}

// In a window (a virtual display runs it, see tests/CMakeLists.txt): with
// --frames the frame shown is written, at the window's scale of 2, and the
// run ends.
TEST_F(RunWorldTest, WindowRunWritesTheFrameShown) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display";
    const tooltest::Result r = tooltest::Spawn(RUN_WORLD_PROBE, {"--window", "--frames", "3"}, dir_, {}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("frames 3,"), std::string::npos) << r.out;
    const Picture p = ReadPicture(dir_ + "/probe.png");
    ASSERT_TRUE(p.read);
    EXPECT_EQ(p.width, 960u);
    EXPECT_EQ(p.height, 640u);
    EXPECT_TRUE(p.opaque);
}

// The window carries the world's name, not the application's.
TEST_F(RunWorldTest, WindowIsTitledWithTheWorldsName) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
    const std::string script = "cd '" + dir_ + "' && { '" RUN_WORLD_PROBE "' --window >/dev/null 2>&1 & pid=$!; } && "
                               "timeout 20 xdotool search --sync --onlyvisible --name '^probe$' >/dev/null; "
                               "found=$?; kill $pid; wait $pid; exit $found";
    EXPECT_EQ(std::system(script.c_str()), 0);
}

}  // namespace
