// Runs 'orbelline-asset model' and orbelline-view as a user would: built
// models go through info, convert and render; bad usage, missing and damaged
// files fail without leaving anything behind.
#include <gtest/gtest.h>

#include "tests/tools/ToolRun.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <png.h>

namespace fs = std::filesystem;

namespace {

using tooltest::ReadFile;
using tooltest::Result;
using tooltest::WriteFile;

// A picture read as packed RGB, three bytes per pixel and width pixels per row; At checks no
// bounds, so callers keep x below width and y below height.
struct Rgb {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // RGB, top row first
    // The row is widened to size_t before the multiply, so the offset is not computed in 32 bits.
    const uint8_t* At(uint32_t x, uint32_t y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
};

// libpng's simplified reader converts whatever the file stores to 8-bit RGB; false when opening or
// decoding fails, and after a decoding failure out already holds the size and a buffer of that
// size.
bool ReadRgbPng(const std::string& path, Rgb* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out->width = image.width;
    out->height = image.height;
    // Taken after the format is set to RGB, PNG_IMAGE_SIZE is width * height * 3 bytes with no row
    // padding, which is the layout At expects.
    out->pixels.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// The tools' background, 0xFF1E2430.
bool IsBackground(const uint8_t* p) { return p[0] == 0x1E && p[1] == 0x24 && p[2] == 0x30; }

// Each test gets its own fresh temporary folder; outputs are named through P inside it, so Files
// can show what a run leaves behind.
class AssetModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "asset-model-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the string is
        // handed over as a writable buffer; null means no folder was made.
        ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing in TearDown.
        fs::remove_all(dir_, ec);
    }

    Result Spawn(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& dropEnv = {}) const {
        return tooltest::Spawn(program, args, dir_, dropEnv);
    }

    // Every run of the asset tool goes through its model subcommand, put in front here.
    Result Model(std::vector<std::string> args) const {
        args.insert(args.begin(), "model");
        return Spawn(ORBELLINE_ASSET_TOOL, args);
    }

    std::string P(const std::string& name) const { return (dir_ / name).string(); }

    // The files in the test directory.
    std::set<std::string> Files() const {
        // Names only, one level deep: a subfolder counts as one name, and files written inside it
        // are not seen.
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
        return names;
    }

    // Runs "model build TYPE key=value... OUTPUT" and expects exit 0; the path is returned even on
    // failure, so later checks fail on the missing file.
    std::string Build(const std::string& type, std::vector<std::string> settings, const std::string& name) const {
        settings.insert(settings.begin(), "build");
        settings.insert(settings.begin() + 1, type);
        settings.push_back(P(name));
        const Result r = Model(settings);
        EXPECT_EQ(r.status, 0) << r.err;
        return P(name);
    }

    // The contract for a file that cannot be used: exit 1, nothing on standard output, and a
    // standard error of one newline-ended line that starts with prefix and contains mentions.
    static void ExpectOneLineError(const Result& r, const std::string& prefix, const std::string& mentions) {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
        EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(mentions), std::string::npos) << r.err;
    }

    // The value after "key: " in `info`.
    static std::string Field(const std::string& info, const std::string& key) {
        // key is looked for at the start of a line, after a newline anywhere or at the very start
        // of info; when it is not found the result is an empty string, so a missing field fails
        // the comparison instead of throwing.
        const size_t at = info.find("\n" + key + ": ") != std::string::npos ? info.find("\n" + key + ": ") + 1
                          : info.rfind(key + ": ", 0) == 0                 ? 0
                                                                           : std::string::npos;
        if (at == std::string::npos) return "";
        const size_t start = at + key.size() + 2;
        // The value runs to the end of its line; on a last line without a newline, find gives npos
        // and substr takes the rest.
        return info.substr(start, info.find('\n', start) - start);
    }

    fs::path dir_;
};

TEST_F(AssetModelTest, HelpForEverySubcommand) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"info", "--help"}, {"convert", "--help"},
                                               {"render", "--help"}, {"build", "--help"}}) {
        // For the lone --help the trace reads "--help of --help"; the others name their
        // subcommand.
        SCOPED_TRACE(args.back() + " of " + args.front());
        const Result r = Model(args);
        EXPECT_EQ(r.status, 0);
        // Each help text, the top one included, must start with the model usage line.
        EXPECT_EQ(r.out.rfind("usage: orbelline-asset model", 0), 0u) << r.out;
    }
    // The build help lists every type with its keys.
    const std::string help = Model({"build", "--help"}).out;
    // Type names and keys the build help must mention somewhere in its text.
    for (const char* word : {"sphere", "halfsphere", "disk", "plane", "box", "arrows", "frustum", "randomplane",
                             "cylinder", "parabola", "segments", "top_diameter", "ring_ratio", "keep_border"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST_F(AssetModelTest, BadUsageExitsTwoAndWritesNothing) {
    // A built model gives the refused commands a real input; the folder's names are taken after
    // it, so any file a refused command writes shows up.
    const std::string sphere = Build("sphere", {}, "sphere.3dx");
    const std::set<std::string> before = Files();
    // Missing and extra operands, an unknown subcommand, type, key (colour, where the key is
    // color) and contents word, values that are not numbers or out of range (4294967296 is one
    // past the largest 32-bit unsigned value), a bare key, sizes with one side or a zero, output
    // names the tool refuses, and seed, which randomplane takes, given to disk.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"explode"},
        {"info"},
        {"info", sphere, sphere},
        {"convert", sphere},
        {"convert", sphere, P("out.obj")},
        {"convert", sphere, P("out.3ds.3dx")},
        {"convert", sphere, P("out.3dx"), "--contents", "position,wings"},
        {"convert", sphere, P("out.3dx"), "--contents", "0x4"},
        {"convert", sphere, P("out.3dx"), "--contents"},
        {"render", sphere},
        {"render", sphere, P("out.png"), "--size", "0x10"},
        {"render", sphere, P("out.png"), "--size", "64"},
        {"render", sphere, P("out.png"), "--yaw", "left"},
        {"render", sphere, P("out.png"), "--zoom", "0"},
        {"build"},
        {"build", "sphere"},
        {"build", "teapot", P("out.3dx")},
        {"build", "sphere", "colour=1", P("out.3dx")},
        {"build", "sphere", "radius", P("out.3dx")},
        {"build", "sphere", "radius=big", P("out.3dx")},
        {"build", "sphere", "segments=-3", P("out.3dx")},
        {"build", "sphere", "segments=4294967296", P("out.3dx")},
        {"build", "disk", "seed=3", P("out.3dx")},
        {"build", "sphere", P("out.png")},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const std::string& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        const Result r = Model(args);
        // Usage errors exit 2, unlike the file errors of the next test, which exit 1.
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(Files(), before);
    }
}

TEST_F(AssetModelTest, MissingAndDamagedFilesFailNamingTheFile) {
    // The six-segment sphere's bytes are the source of every damaged copy below.
    const std::string sphere = Build("sphere", {"segments=6"}, "sphere.3dx");
    const std::string whole = ReadFile(sphere);
    // Half the file gives one cut in its data; its first 12 bytes give one cut before the 20 bytes
    // that precede a model's data.
    WriteFile(P("short.3dx"), whole.substr(0, whole.size() / 2));
    WriteFile(P("header.3dx"), whole.substr(0, 12));
    std::string badVersion = whole;
    badVersion[12] = 3;  // version word
    WriteFile(P("version.3dx"), badVersion);
    std::string huge = whole;
    huge[4] = huge[5] = huge[6] = '\x7f';  // a vertex count far past the file
    WriteFile(P("huge.3dx"), huge);
    WriteFile(P("notes.txt"), "not a model\n");
    // keep.3dx stands for an existing output: every failing convert onto it must leave its content
    // as it was.
    WriteFile(P("keep.3dx"), "precious");
    const std::set<std::string> before = Files();

    struct Case {
        std::vector<std::string> args;
        std::string names;  // the file the message must name
    };
    const std::string missing = P("missing.3dx");
    std::vector<Case> cases;
    // Each bad input goes through info, convert to a new name, convert over keep.3dx, and render;
    // each message must name that input.
    for (const std::string& bad :
         {missing, P("short.3dx"), P("header.3dx"), P("version.3dx"), P("huge.3dx"), P("notes.txt")}) {
        cases.push_back({{"info", bad}, bad});
        cases.push_back({{"convert", bad, P("out.3dx")}, bad});
        cases.push_back({{"convert", bad, P("keep.3dx")}, bad});
        cases.push_back({{"render", bad, P("out.png")}, bad});
    }
    // The output cannot be written where no directory is.
    cases.push_back({{"convert", sphere, P("nowhere/out.3dx")}, P("nowhere/out.3dx")});
    cases.push_back({{"render", sphere, P("nowhere/out.png")}, P("nowhere/out.png")});
    cases.push_back({{"build", "box", P("nowhere/out.3dx")}, P("nowhere/out.3dx")});
    // Every failure must leave the folder's names as before, so neither a partial output nor a
    // temporary file remains.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Result r = Model(c.args);
        ExpectOneLineError(r, "orbelline-asset: model " + c.args[0] + ": ", c.names);
        EXPECT_EQ(Files(), before);
        EXPECT_EQ(ReadFile(P("keep.3dx")), "precious");
    }
}

TEST_F(AssetModelTest, EveryBuilderWritesAModelInfoReads) {
    struct Case {
        std::string type;
        std::vector<std::string> settings;
        std::string subObjects, vertices, indices, firstRecord;
    };
    // Primitive counts follow from the indices: a triangle list has indices / 3 (36 / 3 = 12), a
    // fan or strip indices - 2 (5 - 2 = 3, 16 - 2 = 14), a line list indices / 2 (6 / 2 = 3).
    const std::vector<Case> cases = {
        {"sphere", {"segments=3"}, "1", "14", "36", "trianglelist, vertices 0..13, indices 0..35, primitives 12"},
        {"sphere", {"segments=1000", "radius=0.5"}, "1", "65534", "388620", "trianglelist"},
        {"halfsphere", {"segments=4"}, "1", "23", "72", "trianglelist"},
        {"disk", {"segments=2"}, "1", "5", "5", "trianglefan, vertices 0..4, indices 0..4, primitives 3"},
        {"plane", {"columns=2", "rows=1"}, "1", "6", "12", "trianglelist, vertices 0..5, indices 0..11, primitives 4"},
        {"box", {}, "6", "24", "24", "trianglestrip, vertices 0..3, indices 0..3, primitives 2"},
        {"arrows", {"length=2"}, "1", "6", "6", "linelist, vertices 0..5, indices 0..5, primitives 3, cull 4294967295"},
        {"frustum", {"sides=6"}, "1", "8", "8", "trianglefan, vertices 0..7, indices 0..7, primitives 6"},
        {"randomplane", {"cells=4", "seed=7"}, "1", "25", "96", "trianglelist, vertices 0..24, indices 0..95"},
        {"cylinder", {"segments=8"}, "1", "16", "16", "trianglestrip, vertices 0..15, indices 0..15, primitives 14"},
        {"parabola", {"segments=8", "rings=3"}, "1", "33", "120", "trianglelist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string file = Build(c.type, c.settings, c.type + ".3dx");
        const Result r = Model({"info", file});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Field(r.out, "format"), "3DX version 8");
        EXPECT_EQ(Field(r.out, "sub-objects"), c.subObjects);
        EXPECT_EQ(Field(r.out, "vertices"), c.vertices);
        EXPECT_EQ(Field(r.out, "indices"), c.indices);
        // Only a prefix of the first record is compared; whatever its line carries after it is not
        // checked.
        EXPECT_EQ(Field(r.out, "sub-object 0").rfind(c.firstRecord, 0), 0u) << r.out;
        // Built models store what they have: positions, and normals where lit.
        EXPECT_NE(Field(r.out, "contents").find("position"), std::string::npos);
        // The two fields must print the same text.
        EXPECT_EQ(Field(r.out, "contents"), Field(r.out, "present"));
    }
    // Extrema: a box of half extents 1, 2, 3, and the same random field for
    // the same seed.
    const Result box = Model({"info", Build("box", {"width=1", "height=2", "depth=3"}, "b.3dx")});
    EXPECT_EQ(Field(box.out, "extrema"), "min -1 -2 -3 max 1 2 3");
    // A four-sided frustum has the screen's proportions, 320 x 480.
    const Result frustum = Model({"info", Build("frustum", {"sides=4", "far=2", "angle=0.7"}, "f.3dx")});
    float x0, y0, z0, x1, y1, z1;
    // sscanf must fill all six numbers, else the ratio below would use unset values.
    ASSERT_EQ(std::sscanf(Field(frustum.out, "extrema").c_str(), "min %f %f %f max %f %f %f", &x0, &y0, &z0, &x1,
                          &y1, &z1),
              6);
    // x extent over y extent must be 480 / 320 = 1.5, within 1e-3.
    EXPECT_NEAR((x1 - x0) / (y1 - y0), 480.0 / 320.0, 1e-3);
    // Whole files are compared: the same seed must give byte-identical output, and another seed a
    // difference somewhere.
    const std::string seed9 = ReadFile(Build("randomplane", {"seed=9"}, "r1.3dx"));
    EXPECT_EQ(seed9, ReadFile(Build("randomplane", {"seed=9"}, "r2.3dx")));
    EXPECT_NE(seed9, ReadFile(Build("randomplane", {"seed=10"}, "r3.3dx")));
}

TEST_F(AssetModelTest, BuildInfoConvertRenderRoundTrip) {
    const std::string built = Build("sphere", {"segments=12", "radius=3", "color=0xFF40A0FF"}, "ball.3dx");
    const Result info = Model({"info", built});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(Field(info.out, "contents"), "0x00170000 position normal color uv");
    EXPECT_EQ(Field(info.out, "extrema"), "min -3 -3 -3 max 3 3 3");

    // The default keeps every section; a narrower word drops the others.
    ASSERT_EQ(Model({"convert", built, P("same.3dx")}).status, 0);
    EXPECT_EQ(ReadFile(P("same.3dx")), ReadFile(built));
    // The upper-case extension .3DX is accepted; position+uv keeps just those sections while
    // vertex count and first record stay as they were.
    ASSERT_EQ(Model({"convert", built, P("thin.3DX"), "--contents", "position+uv"}).status, 0);
    const Result thin = Model({"info", P("thin.3DX")});
    EXPECT_EQ(Field(thin.out, "contents"), "0x00110000 position uv");
    EXPECT_EQ(Field(thin.out, "vertices"), Field(info.out, "vertices"));
    EXPECT_EQ(Field(thin.out, "sub-object 0"), Field(info.out, "sub-object 0"));
    // The size is 20 + 32 bytes ahead of the data, then 20 bytes per vertex (five 4-byte floats,
    // the position and uv TexturedQuad writes) and 4 per index; 100 vertices and 600 indices would
    // make 20 + 32 + 2000 + 2400 = 4452 bytes.
    EXPECT_EQ(ReadFile(P("thin.3DX")).size(), 20 + 32 + 20 * std::stoul(Field(info.out, "vertices")) +
                                                  4 * std::stoul(Field(info.out, "indices")));
    // Converting over an existing file replaces it whole.
    WriteFile(P("old.3dx"), std::string(100000, 'x'));
    // --contents also takes a number; 0x110000 reads as the thin file's 0x00110000, so the copy
    // comes out identical.
    ASSERT_EQ(Model({"convert", P("thin.3DX"), P("old.3dx"), "--contents", "0x110000"}).status, 0);
    EXPECT_EQ(ReadFile(P("old.3dx")), ReadFile(P("thin.3DX")));

    // Rendered: the ball fills the middle, lit from above left, in its colour.
    const Result render = Model({"render", P("same.3dx"), P("ball.png"), "--size", "160x120"});
    ASSERT_EQ(render.status, 0) << render.err;
    // A good render prints nothing on either stream.
    EXPECT_TRUE(render.out.empty() && render.err.empty());
    Rgb picture;
    ASSERT_TRUE(ReadRgbPng(P("ball.png"), &picture));
    EXPECT_EQ(picture.width, 160u);
    EXPECT_EQ(picture.height, 120u);
    EXPECT_TRUE(IsBackground(picture.At(0, 0)));
    EXPECT_TRUE(IsBackground(picture.At(159, 119)));
    const uint8_t* centre = picture.At(80, 60);
    EXPECT_FALSE(IsBackground(centre));
    EXPECT_GT(centre[2], centre[0]);  // blue over red, as the model's colour
    const uint8_t* upperLeft = picture.At(60, 40);
    const uint8_t* lowerRight = picture.At(100, 80);
    // (60, 40) and (100, 80) lie 20 pixels up-left and down-right of the centre (80, 60); blue
    // plus green must be more than 40 higher at the first.
    EXPECT_GT(upperLeft[2] + upperLeft[1], lowerRight[2] + lowerRight[1] + 40);
    std::set<int> shades;
    // Row 60 from x 30 to 129 crosses the ball; more than ten distinct blue values there mean a
    // gradient.
    for (uint32_t x = 30; x < 130; ++x) shades.insert(picture.At(x, 60)[2]);
    EXPECT_GT(shades.size(), 10u);  // shaded, not one flat colour
    // Only the inputs and outputs the test named may be in the folder: neither convert nor render
    // leaves other files.
    EXPECT_EQ(Files(), (std::set<std::string>{"ball.3dx", "same.3dx", "thin.3DX", "old.3dx", "ball.png"}));

    // Without normals the picture gets the engine's flat ones: still shaded
    // by the light, in the model's own colour.
    ASSERT_EQ(Model({"convert", built, P("flat.3dx"), "--contents", "position,color"}).status, 0);
    const Result flatRender = Model({"render", P("flat.3dx"), P("flat.png"), "--size", "160x120"});
    ASSERT_EQ(flatRender.status, 0) << flatRender.err;
    EXPECT_TRUE(flatRender.err.empty()) << flatRender.err;
    Rgb flat;
    ASSERT_TRUE(ReadRgbPng(P("flat.png"), &flat));
    const uint8_t* f = flat.At(80, 60);
    // Blue over green over red in the middle, the order of the model's colour.
    EXPECT_GT(f[2], f[1]);
    EXPECT_GT(f[1], f[0]);
    const uint8_t *flatUpperLeft = flat.At(60, 40), *flatLowerRight = flat.At(100, 80);
    EXPECT_GT(flatUpperLeft[2] + flatUpperLeft[1], flatLowerRight[2] + flatLowerRight[1] + 40);
    std::set<int> flatShades;
    for (uint32_t x = 30; x < 130; ++x) flatShades.insert(flat.At(x, 60)[2]);
    EXPECT_GT(flatShades.size(), 10u);
}

TEST_F(AssetModelTest, RenderTurnsAndTiltsTheModel) {
    // Arrows: red x, green y, blue z from the origin.
    const std::string arrows = Build("arrows", {}, "arrows.3dx");
    // Each view renders to the same a.png and returns its pixels, so the three pictures are
    // compared in memory; a failed read gives an empty vector.
    auto colours = [&](const std::vector<std::string>& view) {
        std::vector<std::string> args{"render", arrows, P("a.png"), "--size", "120x120"};
        args.insert(args.end(), view.begin(), view.end());
        EXPECT_EQ(Model(args).status, 0);
        Rgb p;
        EXPECT_TRUE(ReadRgbPng(P("a.png"), &p));
        return p.pixels;
    };
    const auto front = colours({"--yaw", "0", "--pitch", "0"});
    const auto turned = colours({"--yaw", "90", "--pitch", "0"});
    const auto tilted = colours({"--yaw", "0", "--pitch", "60"});
    // Turning by 90 degrees and tilting by 60 must each change the picture, and change it
    // differently.
    EXPECT_NE(front, turned);
    EXPECT_NE(front, tilted);
    EXPECT_NE(turned, tilted);
}

// A 3DX V4 quad (a strip in the xy plane) with positions and uvs, textured
// by `texture` with creation words 0 and `word2`; wound to face the viewer
// of an unturned picture, or away from it; drawn by `copies` sub-objects.
std::string TexturedQuad(const std::string& texture, uint32_t word2, bool woundAway = false, uint32_t copies = 1) {
    // Words and floats are appended in the host's byte order.
    std::string file;
    auto word = [&](uint32_t w) { file.append(reinterpret_cast<const char*>(&w), 4); };
    auto real = [&](float f) { file.append(reinterpret_cast<const char*>(&f), 4); };
    // Five header words; the last, the OR of the section bits, is what info prints back for this
    // file as 0x03910000, position, uv and the three texture fields.
    for (uint32_t w : {copies, 4u, 4u, 8u, 0x10000u | 0x100000u | 0x800000u | 0x1000000u | 0x2000000u}) word(w);
    for (uint32_t copy = 0; copy < copies; ++copy) {
        // One record per copy, numbered by copy; every copy draws the same four vertices and four
        // indices.
        for (uint32_t w : {copy, 0u, 4u, 0u, 4u, 2u, 0u /* strip */, 0u}) word(w);
        std::string name = texture;
        // The texture name fills a fixed 128-byte field padded with zero bytes; a longer name
        // would be cut at 128.
        name.resize(128, '\0');
        file += name;
        word(0);
        // The two creation words follow each name: 0, then word2, which info prints as the
        // record's last two numbers.
        word(word2);
    }
    // Each vertex is x, y, z = 0 and a uv mapping -1..1 onto 0..1, so corner (-1, -1) gets uv (0,
    // 0) and (1, 1) gets (1, 1).
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (const auto& c : corners) {
        real(c[0]), real(c[1]), real(0);
        real((c[0] + 1) / 2), real((c[1] + 1) / 2);
    }
    // woundAway swaps each pair, 0 1 2 3 becoming 1 0 3 2, which turns the strip's triangles to
    // face the other way.
    for (uint32_t i : {0u, 1u, 2u, 3u}) word(woundAway ? i ^ 1u : i);
    return file;
}

// A 4 x 4 PNG of one colour.
bool WriteSolidPng(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
    // Sixteen RGB pixels, 4 x 4; a row stride of 0 tells libpng the rows are packed.
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16; ++i) rgb.insert(rgb.end(), {r, g, b});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = 4;
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

TEST_F(AssetModelTest, TexturesAreFoundBesideTheModel) {
    // Replace (0x100) shows the texture's own colour.
    WriteFile(P("quad.3dx"), TexturedQuad("red.png", 0x102));
    const Result info = Model({"info", P("quad.3dx")});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(Field(info.out, "contents"),
              "0x03910000 position uv texture-name texture-word1 texture-word2");
    EXPECT_EQ(Field(info.out, "sub-object 0"),
              "trianglestrip, vertices 0..3, indices 0..3, primitives 2, cull none, texture \"red.png\" 0 258");
    EXPECT_EQ(Field(info.out, "extrema"), "min -1 -1 0 max 1 1 0");

    // Without the texture the quad is drawn untextured, with a warning.
    const Result bare =
        Model({"render", P("quad.3dx"), P("bare.png"), "--size", "64x64", "--yaw", "0", "--pitch", "0"});
    // A missing texture is only a warning: exit 0, its name on standard error, and the quad still
    // drawn.
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(bare.err.find("red.png"), std::string::npos) << bare.err;
    Rgb picture;
    ASSERT_TRUE(ReadRgbPng(P("bare.png"), &picture));
    EXPECT_FALSE(IsBackground(picture.At(32, 32)));

    // With red.png beside the model, the middle must be exactly the texture's red and the corner
    // outside the quad the background.
    ASSERT_TRUE(WriteSolidPng(P("red.png"), 0xFF, 0, 0));
    const Result textured =
        Model({"render", P("quad.3dx"), P("red-quad.png"), "--size", "64x64", "--yaw", "0", "--pitch", "0"});
    ASSERT_EQ(textured.status, 0) << textured.err;
    EXPECT_TRUE(textured.err.empty()) << textured.err;
    ASSERT_TRUE(ReadRgbPng(P("red-quad.png"), &picture));
    const uint8_t* centre = picture.At(32, 32);
    EXPECT_EQ(std::vector<int>(centre, centre + 3), (std::vector<int>{0xFF, 0, 0}));
    EXPECT_TRUE(IsBackground(picture.At(0, 0)));

    // Converted, the texture name and words travel along.
    ASSERT_EQ(Model({"convert", P("quad.3dx"), P("copy.3dx")}).status, 0);
    EXPECT_EQ(ReadFile(P("copy.3dx")), ReadFile(P("quad.3dx")));
}

// Texture names in another letter case than the files beside the model (3D
// Studio files name them in upper case) find them, with a warning naming
// both; a folder in the name is kept as it is written.
TEST_F(AssetModelTest, TexturesAreFoundWhateverTheirLetterCase) {
    struct Case {
        const char* what;
        std::string texture;                                 // as the model names it
        std::vector<std::pair<std::string, uint32_t>> files;  // beside the model, 0xRRGGBB
        std::string used;                                    // "" when none is found
        uint32_t colour;                                     // the quad's middle
        uint32_t copies = 1;                                 // sub-objects naming the texture
    };
    // For the twins, byte order puts "Red.png" before "red.PNG", as 'R' (0x52) sorts before 'r'
    // (0x72), hence the blue middle.
    const std::vector<Case> cases = {
        {"upper case name", "RED.PNG", {{"red.png", 0xFF0000}}, "red.png", 0xFF0000},
        {"mixed case file", "brick.png", {{"Brick.PNG", 0x00FF00}}, "Brick.PNG", 0x00FF00},
        {"in a folder", "maps/RED.PNG", {{"maps/red.png", 0xFF0000}}, "maps/red.png", 0xFF0000},
        {"two twins: the first by byte order", "RED.PNG", {{"red.PNG", 0x00FF00}, {"Red.png", 0x0000FF}}, "Red.png",
         0x0000FF},
        {"three sub-objects naming it: one warning", "RED.PNG", {{"red.png", 0xFF0000}}, "red.png", 0xFF0000, 3},
        {"another name", "BLUE.PNG", {{"red.png", 0xFF0000}}, "", 0},
        {"the folder's case is not guessed", "MAPS/red.png", {{"maps/red.png", 0xFF0000}}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an emptied case folder with a maps subfolder, so no file of an
        // earlier case can match.
        const fs::path beside = dir_ / "case";
        fs::remove_all(beside);
        fs::create_directories(beside / "maps");
        WriteFile(beside / "quad.3dx", TexturedQuad(c.texture, 0x102, false, c.copies));
        for (const auto& [name, rgb] : c.files)
            ASSERT_TRUE(WriteSolidPng((beside / name).string(), rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
        const std::string model = (beside / "quad.3dx").string(), picture = (beside / "quad.png").string();
        const Result r =
            Model({"render", model, picture, "--size", "64x64", "--yaw", "0", "--pitch", "0"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Exactly one line on standard error in every case, so three sub-objects naming one
        // texture still warn once.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        Rgb p;
        ASSERT_TRUE(ReadRgbPng(picture, &p));
        const uint8_t* middle = p.At(32, 32);
        if (c.used.empty()) {
            // Not found at all: the message names the path as the model writes it, beside the
            // model, and the quad is still drawn untextured.
            EXPECT_NE(r.err.find("texture " + beside.string() + "/" + c.texture + " could not be loaded"),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(IsBackground(middle));
            continue;
        }
        // Found: the warning gives the name as written and the file used, and the middle shows
        // that file's colour.
        EXPECT_EQ(r.err, "orbelline-asset: model render: " + model + ": texture " + c.texture +
                             " not found; using " + beside.string() + "/" + c.used +
                             ", whose name differs only in letter case\n");
        EXPECT_EQ(std::vector<int>(middle, middle + 3),
                  (std::vector<int>{int(c.colour >> 16), int((c.colour >> 8) & 0xFF), int(c.colour & 0xFF)}));
    }
}

// A model without normals is drawn with the engine's flat normals, lit on
// whichever side faces the viewer (imported models wind either way); lines,
// which get none, keep their own colours.
TEST_F(AssetModelTest, ModelsWithoutNormalsAreShaded) {
    const std::string box = Build("box", {"width=1", "height=1", "depth=1"}, "box.3dx");
    // Keeping only positions drops the box's normals, so its faces can be told apart only through
    // flat normals.
    ASSERT_EQ(Model({"convert", box, P("bare-box.3dx"), "--contents", "position"}).status, 0);
    // Two untextured quads differing only in winding.
    WriteFile(P("facing.3dx"), TexturedQuad("", 0));
    WriteFile(P("away.3dx"), TexturedQuad("", 0, true));
    ASSERT_EQ(Model({"convert", Build("arrows", {}, "arrows.3dx"), P("lines.3dx"), "--contents", "position,color"})
                  .status,
              0);
    // Every render here must succeed with an empty standard error, so flat normals bring no
    // warning.
    auto render = [&](const std::string& name, std::vector<std::string> view, Rgb* p) {
        std::vector<std::string> args{"render", P(name + ".3dx"), P(name + ".png"), "--size", "96x96"};
        args.insert(args.end(), view.begin(), view.end());
        const Result r = Model(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        ASSERT_TRUE(ReadRgbPng(P(name + ".png"), p));
    };
    // The box's three faces in sight, each in its own shade.
    Rgb boxPicture;
    render("bare-box", {}, &boxPicture);
    // shades counts pixels per colour; only colours with more than 200 pixels count as faces, so
    // colours of few pixels are left out.
    std::map<std::vector<int>, size_t> shades;
    for (uint32_t y = 0; y < boxPicture.height; ++y)
        for (uint32_t x = 0; x < boxPicture.width; ++x)
            if (!IsBackground(boxPicture.At(x, y))) ++shades[std::vector<int>(boxPicture.At(x, y), boxPicture.At(x, y) + 3)];
    size_t faces = 0;
    for (const auto& [colour, count] : shades) faces += count > 200;
    EXPECT_GE(faces, 3u) << shades.size() << " colours";

    // The same quad wound either way is lit alike, as one lit from the front.
    Rgb facing, away;
    render("facing", {"--yaw", "0", "--pitch", "0"}, &facing);
    render("away", {"--yaw", "0", "--pitch", "0"}, &away);
    // Identical pixels whichever way the quad is wound, and red above 150 in the middle shows it
    // lit rather than dark.
    EXPECT_EQ(facing.pixels, away.pixels);
    EXPECT_GT(facing.At(48, 48)[0], 150);

    Rgb lines;
    render("lines", {"--yaw", "0", "--pitch", "0"}, &lines);
    // Any pure red pixel shows that a line kept its own colour, unshaded.
    bool red = false;
    for (uint32_t y = 0; y < lines.height && !red; ++y)
        for (uint32_t x = 0; x < lines.width && !red; ++x)
            red = std::vector<int>(lines.At(x, y), lines.At(x, y) + 3) == std::vector<int>{0xFF, 0, 0};
    EXPECT_TRUE(red);
}

// Files from other tools: the engine's readers take its two OBJ exporters and
// 3D Studio files; --lenient takes any OBJ, and its 3DX loads in the engine.
TEST_F(AssetModelTest, ForeignModelsThroughTheStrictAndLenientReaders) {
    // The foreign OBJ's first line is where the strict reader stops, and the message must say so.
    const std::string data = ORBELLINE_TEST_DATA;
    const std::string foreignObj = data + "/models/assimp-quads.obj", foreign3ds = data + "/models/assimp-quads.3ds";
    ExpectOneLineError(Model({"info", foreignObj}), "orbelline-asset: model info: " + foreignObj, "line 1");
    // --lenient goes before the file; it reads two sub-objects, and the 3DX converted from them
    // keeps vertex count and extrema.
    const Result lenient = Model({"info", "--lenient", foreignObj});
    ASSERT_EQ(lenient.status, 0) << lenient.err;
    EXPECT_EQ(Field(lenient.out, "format"), "OBJ (lenient)");
    EXPECT_EQ(Field(lenient.out, "sub-objects"), "2");
    ASSERT_EQ(Model({"convert", "--lenient", foreignObj, P("quads.3dx")}).status, 0);
    const Result back = Model({"info", P("quads.3dx")});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(Field(back.out, "vertices"), Field(lenient.out, "vertices"));
    EXPECT_EQ(Field(back.out, "extrema"), Field(lenient.out, "extrema"));
    // --lenient is for OBJ files only.
    ExpectOneLineError(Model({"info", "--lenient", foreign3ds}), "orbelline-asset: model info: " + foreign3ds,
                       "--lenient reads only .obj");

    // The strict reader's own banner, a quad split in two triangles.
    WriteFile(P("max.obj"), "# 3ds Max Wavefront OBJ Exporter v0.94b - (c)2007 guruware\r\ng quad\r\n"
                            "v 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nv 0 1 0\r\n"
                            "vt 0 0 0\r\nvt 1 0 0\r\nvt 1 1 0\r\nvt 0 1 0\r\nf 1/1 2/2 3/3 4/4\r\n");
    // Line endings are CRLF; the four-corner face 1/1 2/2 3/3 4/4 becomes two triangles, 6
    // indices.
    const Result strict = Model({"info", P("max.obj")});
    ASSERT_EQ(strict.status, 0) << strict.err;
    EXPECT_EQ(Field(strict.out, "format"), "OBJ");
    EXPECT_EQ(Field(strict.out, "indices"), "6");

    // The 3D Studio file: drawn, and convertible.
    const Result info3ds = Model({"info", foreign3ds});
    ASSERT_EQ(info3ds.status, 0) << info3ds.err;
    EXPECT_EQ(Field(info3ds.out, "format"), "3DS");
    const Result render = Model({"render", foreign3ds, P("quads.png"), "--size", "96x64", "--yaw", "0", "--pitch", "0"});
    ASSERT_EQ(render.status, 0) << render.err;
    Rgb picture;
    ASSERT_TRUE(ReadRgbPng(P("quads.png"), &picture));
    // Two squares on a diagonal, green and red; nothing between them.
    EXPECT_GT(picture.At(32, 24)[1], 200);
    EXPECT_GT(picture.At(64, 40)[0], 200);
    EXPECT_TRUE(IsBackground(picture.At(48, 32)));
    EXPECT_TRUE(IsBackground(picture.At(1, 1)));
    // Only the exit status is checked for this conversion.
    ASSERT_EQ(Model({"convert", foreign3ds, P("studio.3dx")}).status, 0);
}

// orbelline-view without a display writes its turntable.
TEST_F(AssetModelTest, HeadlessViewerWritesATurntable) {
    // Dropping both display variables makes the viewer run headless without being asked.
    const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY"};
    // The model is given by builder type, as model build takes it, not by a file.
    const Result r = Spawn(ORBELLINE_VIEW_TOOL, {"--out", P("turn"), "--frames", "5", "--size", "96x72", "arrows"},
                           noDisplay);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 5; ++i) {
        char name[32];
        // Frames are numbered from 000 in three digits inside the --out folder.
        std::snprintf(name, sizeof name, "turn/frame-%03d.png", i);
        Rgb p;
        ASSERT_TRUE(ReadRgbPng(P(name), &p)) << name;
        EXPECT_EQ(p.width, 96u);
        EXPECT_EQ(p.height, 72u);
        bool lit = false;
        for (uint32_t y = 0; y < p.height && !lit; ++y)
            for (uint32_t x = 0; x < p.width && !lit; ++x) lit = !IsBackground(p.At(x, y));
        EXPECT_TRUE(lit) << name;
        frames.push_back(p.pixels);
    }
    // Exactly five files: no extra frame and no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(P("turn")), fs::directory_iterator()), 5);
    // Each frame must differ from the one before, so the model turns between frames.
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_NE(frames[i], frames[i - 1]) << i;

    // A model file, in a headless run asked for explicitly.
    const std::string box = Build("box", {"width=2"}, "box.3dx");
    // --headless asked for explicitly, with a model file; of two frames, the second is
    // frame-001.png.
    const Result file = Spawn(ORBELLINE_VIEW_TOOL, {"--headless", "--out", P("box"), "--frames", "2", box});
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_TRUE(fs::exists(P("box/frame-001.png")));
}

// Runs again under Xvfb (CTest), where there is a display.
TEST_F(AssetModelTest, ViewerWindowShowsTheModel) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    // With --quit-after 3 the run ends without input, writing a 120 x 90 screenshot of the window.
    const Result r = Spawn(ORBELLINE_VIEW_TOOL, {"--quit-after", "3", "--screenshot", P("window.png"), "--size",
                                                 "120x90", "--out", P("turntable"), "arrows", "length=3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(P("turntable")));  // shown in the window, not written headless
    Rgb p;
    ASSERT_TRUE(ReadRgbPng(P("window.png"), &p));
    EXPECT_EQ(p.width, 120u);
    EXPECT_EQ(p.height, 90u);
    EXPECT_TRUE(IsBackground(p.At(0, 0)));
    size_t coloured = 0;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) coloured += !IsBackground(p.At(x, y));
    EXPECT_GT(coloured, 50u);  // the three arrows
}

// Grey floor pixels of a shadow picture: lit ones and shadowed ones (the
// shadow keeps 96/255 of the light).
std::pair<size_t, size_t> FloorPixels(const Rgb& p) {
    // Grey means neighbouring channels within 3; lit is over 150, shadowed 40 to 110, and values
    // between count as neither. A lit floor of 200, say, keeps 200 * 96 / 255 = 75 in shadow,
    // inside that band.
    size_t lit = 0, shadowed = 0;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint8_t* c = p.At(x, y);
            // The uint8_t channels are promoted to int before subtracting, so a negative
            // difference reaches std::abs intact.
            if (IsBackground(c) || std::abs(c[0] - c[1]) > 3 || std::abs(c[1] - c[2]) > 3) continue;
            if (c[0] > 150) ++lit;
            if (c[0] >= 40 && c[0] <= 110) ++shadowed;
        }
    return {lit, shadowed};
}

TEST_F(AssetModelTest, HeadlessViewerShadowDarkensTheFloor) {
    const Result r = Spawn(ORBELLINE_VIEW_TOOL, {"--headless", "--shadow", "--out", P("shadow"), "--frames", "2",
                                                 "--size", "160x120", "sphere", "color=0xFFE0A040"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Both frames must show more than 1000 lit and more than 300 shadowed floor pixels.
    for (const char* name : {"shadow/frame-000.png", "shadow/frame-001.png"}) {
        Rgb p;
        ASSERT_TRUE(ReadRgbPng(P(name), &p)) << name;
        const auto [lit, shadowed] = FloorPixels(p);
        EXPECT_GT(lit, 1000u) << name;
        EXPECT_GT(shadowed, 300u) << name;
    }
    // A caster that is a box of strips casts nothing but is still shown.
    const Result none = Spawn(ORBELLINE_VIEW_TOOL, {"--headless", "--shadow", "--out", P("box"), "--frames", "1",
                                                    "--size", "160x120", "box"});
    // Only the exit status is checked: the box run must still succeed.
    EXPECT_EQ(none.status, 0) << none.err;
}

// Runs again under Xvfb (CTest): the arrow keys move the light, and the
// shadow with it.
TEST_F(AssetModelTest, ViewerWindowShadowFollowsTheArrowKeys) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
        // With CI set in the environment, a missing xdotool fails the test instead of skipping it.
        if (std::getenv("CI")) FAIL() << "xdotool is not installed";
        GTEST_SKIP() << "xdotool is not installed";
    }
    // Starts the viewer in the background, waits for its window by name and activates it, waits
    // half a second, types keys 30 ms apart and then Escape; the status is that of the final wait,
    // the viewer's exit.
    auto run = [&](const std::string& shot, const std::string& keys) {
        const std::string cmd = std::string("'") + ORBELLINE_VIEW_TOOL + "' --shadow --quit-after 100000 --size 160x120 "
                                "--screenshot '" + P(shot) + "' sphere & pid=$!; "
                                "xdotool search --sync --name orbelline-view windowactivate --sync >/dev/null 2>&1; "
                                "sleep 0.5; xdotool key --delay 30 " + keys + " Escape; wait $pid";
        return std::system(cmd.c_str());
    };
    ASSERT_EQ(run("still.png", ""), 0);
    // Twelve Right and three Up presses move the light; the moved shadow need only exceed 100
    // floor pixels, against 300 for the still one.
    ASSERT_EQ(run("moved.png", "Right Right Right Right Right Right Right Right Right Right Right Right Up Up Up"), 0);
    Rgb still, moved;
    ASSERT_TRUE(ReadRgbPng(P("still.png"), &still));
    ASSERT_TRUE(ReadRgbPng(P("moved.png"), &moved));
    EXPECT_GT(FloorPixels(still).second, 300u);
    EXPECT_GT(FloorPixels(moved).second, 100u);
    EXPECT_NE(still.pixels, moved.pixels);
}

TEST_F(AssetModelTest, ViewerUsageAndFailures) {
    const Result help = Spawn(ORBELLINE_VIEW_TOOL, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: orbelline-view", 0), 0u);
    // Usage errors exit 2: no model, zero frames, a size that is not a number, an unknown option,
    // a bad key value, and a key given with a file.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--frames", "0", "sphere"}, {"--size", "big", "sphere"}, {"--wobble", "sphere"},
             {"sphere", "radius=soft"}, {"nofile.3dx", "radius=1"}}) {
        const Result r = Spawn(ORBELLINE_VIEW_TOOL, args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]) << r.err;
    }
    WriteFile(P("broken.3dx"), "broken");
    // A missing or broken model exits 1 with one line naming it, and the --out folder is not
    // created.
    for (const std::string& bad : {P("missing.3dx"), P("broken.3dx")}) {
        const Result r = Spawn(ORBELLINE_VIEW_TOOL, {"--headless", "--out", P("out"), bad});
        ExpectOneLineError(r, "orbelline-view: ", bad);
        EXPECT_FALSE(fs::exists(P("out")));
    }
}

}  // namespace
