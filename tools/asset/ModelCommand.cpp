// orbelline-asset model: report on, convert, draw and build models with the
// engine's own loaders, writer, builders and OpenGL ES device.
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/GLExtensions.h"
#include "platform/Platform.h"
#include "engine/3d/3DObject.h"
#include "engine/3d/3DObjectRaw.h"
#include "engine/3d/Maths3D.h"
#include "engine/world/SharedInfos.h"
#include "tools/asset/Commands.h"
#include "tools/asset/LenientObj.h"
#include "tools/scene/Builders.h"
#include "tools/scene/ModelScene.h"
#include "tools/scene/TraceCapture.h"

namespace asset {
namespace {

// Printed to stdout when the first argument is a help flag, and to stderr, with the usage exit
// code, when `model` is given no subcommand at all.
const char kModelHelp[] =
    "usage: orbelline-asset model SUBCOMMAND [ARGS...]\n"
    "\n"
    "subcommands:\n"
    "  info FILE                          counts, sub-objects, contents and extrema\n"
    "  convert IN OUT.3dx [--contents W]  write a model as 3DX (version 8)\n"
    "  render FILE OUT.png [OPTIONS]      draw a model lit, framed, as a PNG\n"
    "  build TYPE [KEY=VALUE...] OUT.3dx  write a procedural model as 3DX\n"
    "\n"
    "Models are read by the engine, chosen by the extension found in the name:\n"
    ".3dx/.3DX (versions 2, 4 and 8), .obj/.OBJ, .3ds/.3DS.\n"
    "'orbelline-asset model SUBCOMMAND --help' describes a subcommand.\n";

// The line layouts here follow the printf formats in RunInfo, so a change to either should be made
// to both.
const char kInfoHelp[] =
    "usage: orbelline-asset model info FILE [--lenient]\n"
    "\n"
    "Loads FILE as the engine does and prints\n"
    "  format: 3DX version V | OBJ | 3DS\n"
    "  contents: 0xWORD NAMES...   (3DX: the sections the file stores)\n"
    "  present: 0xWORD NAMES...    (the sections the model has data for)\n"
    "  sub-objects: N\n"
    "  vertices: N\n"
    "  indices: N\n"
    "  extrema: min X Y Z max X Y Z\n"
    "and one line per sub-object:\n"
    "  sub-object J: TYPE, vertices A..B, indices C..D, primitives P, cull MODE,\n"
    "                texture \"NAME\" WORD1 WORD2\n"
    "TYPE is trianglestrip, trianglelist, trianglefan, linelist, linestrip,\n"
    "pointlist (other values are printed as numbers and draw nothing); MODE is\n"
    "none, ccw, cw or a number (drawn unculled).\n"
    "Section names: position normal color specular uv material texture-name\n"
    "texture-word1 texture-word2.\n";

// The default contents described here are what RunConvert computes as `has`: PresentContents of
// the loaded model ORed with the known bits of a 3DX input's header word.
const char kConvertHelp[] =
    "usage: orbelline-asset model convert IN OUT.3dx [--contents WORD] [--lenient]\n"
    "\n"
    "Loads IN as 'model info' does and writes it as 3DX version 8 with WORD as\n"
    "the contents word: only the sections it names are stored. WORD is a number\n"
    "(0x... or decimal) or section names joined by ',' or '+': position normal\n"
    "color specular uv material texture-name texture-word1 texture-word2, and\n"
    "the groups vertex (the five vertex sections), texture (name and both\n"
    "words) and all. The default is every section the model has data for, and\n"
    "every section a 3DX input stores.\n"
    "OUT.3dx must name a .3dx (or .3DX) file; it is replaced only once it is\n"
    "completely written.\n"
    "--lenient (info, convert and render) reads an .obj file from any exporter:\n"
    "any first line, faces f v, f v/t, f v//n and f v/t/n, negative numbers,\n"
    "polygons fanned from their first corner, g, o and usemtl as sub-objects,\n"
    "texture names from the mtllib's map_Kd. The 3DX it writes loads in the\n"
    "engine, whose own OBJ reader takes only its two exporters' files.\n";

// The defaults named here (640x480, yaw 30, pitch 25, zoom 1) are the initial values in RunRender,
// and the size limit there is 8192 on each side.
const char kRenderHelp[] =
    "usage: orbelline-asset model render FILE OUT.png [--size WxH] [--yaw DEG]\n"
    "                                   [--pitch DEG] [--zoom F] [--lenient]\n"
    "\n"
    "Draws the model with the engine's OpenGL ES device in a headless context,\n"
    "lit by light 1 (directional, from above left, in front), and writes the\n"
    "picture as an RGB PNG. The model is framed from its extrema: its bounding\n"
    "sphere just fits the picture (--zoom multiplies the distance, default 1),\n"
    "turned by --yaw degrees about its vertical axis (default 30), then tilted\n"
    "by --pitch degrees towards the viewer (default 25). --size defaults to\n"
    "640x480. A model without normals is given the engine's flat normals for\n"
    "the picture, lit on whichever side faces the viewer, so that its shape\n"
    "shows; lines and points, which get none, keep their own colours. Models\n"
    "without colours are drawn in white; culling is off. Textures are looked\n"
    "up beside FILE; a texture found there only under another letter case\n"
    "(3D Studio files name them in upper case) is used, with a warning naming\n"
    "both. OUT.png is replaced only once it is completely written.\n";

std::string BuildHelp() {
    // Built at run time rather than held as a constant, because the list of types and keys comes
    // from the builder table through DescribeBuilders.
    return "usage: orbelline-asset model build TYPE [KEY=VALUE...] OUT.3dx\n"
           "\n"
           "Builds a procedural model with the engine's builder and writes it as 3DX\n"
           "version 8 with every section the model has data for. Lengths are in\n"
           "object units, colours 0xAARRGGBB, whole numbers decimal or 0x...\n"
           "A four-sided frustum has the proportions of the 320 x 480 screen.\n"
           "OUT.3dx is replaced only once it is completely written.\n"
           "\n"
           "types and keys:\n" +
           scene::DescribeBuilders();
}

// How model files are read: the engine's strict readers, or for OBJ files
// from other exporters the tool's lenient reader ('--lenient').
struct LoadOptions {
    // Passed to LoadModel. When set, only OBJ names are accepted and the engine's own loader is
    // never called.
    bool lenient = false;
};

// The shared record a raw model wants: the maths service, bare texture names.
struct Infos {
    // The maths service is owned here and freed in the destructor. The scale factors start at 1 so
    // that loaded positions are not rescaled by the shared record.
    Infos() : si(std::make_unique<SHARED_INFOS>()) {
        si->m_pMaths3D = new CMaths3D;
        si->m_dwTextureNameSkip = 0xFFFFFFFFu;
        si->m_fScaleX = si->m_fScaleY = si->m_fScaleZ = 1.0f;
    }
    // The destructor body runs before `si` is destroyed, so the record is still valid here. Every
    // C3DObjectRaw built on `si.get()` is declared after its Infos, so it is destroyed first.
    ~Infos() { delete si->m_pMaths3D; }
    std::unique_ptr<SHARED_INFOS> si;
};

// `is3dx` and `fileContents` are set only when a 3DX header was actually read. A short 3DX file
// leaves them false and 0, and then `format` is just the loader kind.
struct LoadedModel {
    std::string format;       // "3DX version N", "OBJ", "3DS"
    uint32_t fileContents = 0;
    bool is3dx = false;
};

struct Section {
    const char* name;
    uint32_t bit;
};
// The order of this table is the order in which DescribeContents prints names. ParseContents also
// looks names up in it, alongside the aliases it handles itself.
const Section kSections[] = {
    {"position", e3DX_POSITION},         {"normal", e3DX_NORMAL},
    {"color", e3DX_COLOR},               {"specular", e3DX_SPECULAR},
    {"uv", e3DX_UV},                     {"material", e3DX_MATERIAL},
    {"texture-name", e3DX_TEXTURE_NAME}, {"texture-word1", e3DX_TEXTURE_WORD1},
    {"texture-word2", e3DX_TEXTURE_WORD2},
};
// Every bit that names a section. Any other bit in a contents word is reported as unknown by
// DescribeContents and rejected by ParseContents.
constexpr uint32_t kAllSections = e3DX_VERTEX_ALL | e3DX_MATERIAL | e3DX_TEXTURE_NAME | e3DX_TEXTURE_WORD1 |
                                  e3DX_TEXTURE_WORD2;

// This is a substring test, not a suffix test. "car.obj.bak" therefore counts as an OBJ name.
bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The loader the engine picks for `path`, in its order.
const char* KindOf(const std::string& path) {
    // 3DS is tested first, so a name holding both extensions, such as "a.3ds.3dx", is taken as
    // 3DS. A name with none of the extensions yields null.
    if (Has(path, ".3ds") || Has(path, ".3DS")) return "3DS";
    if (Has(path, ".3dx") || Has(path, ".3DX")) return "3DX";
    if (Has(path, ".obj") || Has(path, ".OBJ")) return "OBJ";
    return nullptr;
}

// Where a 3DX file may be written: the engine's writer refuses other names.
bool Writable3dxName(const std::string& path) {
    // A name that also holds ".3ds" is refused, because KindOf would hand the written file to the
    // 3DS loader when it is read back.
    return (Has(path, ".3dx") || Has(path, ".3DX")) && !Has(path, ".3ds") && !Has(path, ".3DS");
}

// The file is opened first only to check that it exists and is a regular file, and to read a 3DX
// header. The engine then loads the model again by path. On failure `error` holds the reason and
// `out` may be partly filled.
bool LoadModel(const std::string& path, const LoadOptions& options, C3DObjectRaw* raw, LoadedModel* out,
               std::string* error) {
    // A FIFO would block the readers, a folder would be read as garbage.
    FILE* f = platform::OpenRegularFile(path, UINT64_MAX, error);
    if (!f) return false;
    // The lenient reader opens the file by name itself, so the handle is closed at once. `is3dx`
    // stays false, so `info` prints no contents line for such a model.
    if (options.lenient) {
        std::fclose(f);
        const char* kind = KindOf(path);
        if (!kind || std::strcmp(kind, "OBJ") != 0) {
            *error = "--lenient reads only .obj (or .OBJ) files";
            return false;
        }
        std::string why;
        if (!asset::ReadLenientObj(path, *raw, why) || !raw->m_pModel) {
            *error = "not an OBJ model the lenient reader takes (" + why + ")";
            return false;
        }
        out->format = "OBJ (lenient)";
        return true;
    }
    const char* kind = KindOf(path);
    // The header is read only to report the stored version and contents word. Whether the file is
    // a valid model is left to the engine's loader below.
    if (kind && std::strcmp(kind, "3DX") == 0) {
        HEADER_3DX header{};
        if (std::fread(&header, sizeof header, 1, f) == 1) {
            out->is3dx = true;
            out->fileContents = header.dwContents;
            out->format = "3DX version " + std::to_string(header.dwVersion);
        }
    }
    std::fclose(f);
    // The name check comes after the open, so a missing file is reported as such even when its
    // name has no known extension.
    if (!kind) {
        *error = "no model loader for this name (.3dx, .obj or .3ds expected, in lower or upper case)";
        return false;
    }
    if (!out->is3dx) out->format = kind;
    // The engine's messages during loading are captured. On success their text is passed on to
    // stderr. On failure, the text Stop returns is appended to the error in brackets.
    scene::TraceCapture trace;
    // A non-negative status without a model is also treated as a failure, so every caller can
    // dereference `m_pModel` after a true return.
    const bool loaded = raw->LoadFromFile(path.c_str()) >= 0 && raw->m_pModel;
    const std::string reason = trace.Stop();
    if (loaded) std::fputs(trace.Text().c_str(), stderr);
    if (!loaded) {
        *error = std::string("not a valid ") + kind + " model for the engine";
        if (!reason.empty()) *error += " (" + reason + ")";
        return false;
    }
    return true;
}

// The sections the model has data for.
uint32_t PresentContents(const RAW_MODEL& m) {
    // A section counts as present when at least one vertex or sub-object holds a non-zero value
    // for it. Position is always included, so a model with zero vertices yields just the position
    // bit. For example, a model whose every normal is (0,0,0) is reported without the normal
    // section.
    uint32_t word = e3DX_POSITION;
    for (uint32_t i = 0; i < m.m_dwVertexCount; ++i) {
        const VECTOR3D& n = m.m_pvNormals[i];
        if (n.x != 0 || n.y != 0 || n.z != 0) word |= e3DX_NORMAL;
        if (m.m_pdwColors[i]) word |= e3DX_COLOR;
        if (m.m_pdwSpeculars[i]) word |= e3DX_SPECULAR;
        if (m.m_pvUVs[i].x != 0 || m.m_pvUVs[i].y != 0) word |= e3DX_UV;
    }
    // Materials are compared byte for byte with the engine's initial material. Only a sub-object
    // whose material differs from it marks the material section present.
    MATERIAL def;
    eInitMaterial(&def);
    for (uint32_t j = 0; j < m.m_dwSubObjectCount; ++j) {
        if (std::memcmp(&m.m_pMaterials[j], &def, sizeof def) != 0) word |= e3DX_MATERIAL;
        // A texture name is loaded with its two creation words.
        if (m.m_pszTextureNames[j][0]) word |= e3DX_TEXTURE_NAME | e3DX_TEXTURE_WORD1 | e3DX_TEXTURE_WORD2;
        // A creation word without a texture name still marks its own section, so non-zero words
        // are kept when the model is converted.
        if (m.m_pdwTextureWords1[j]) word |= e3DX_TEXTURE_WORD1;
        if (m.m_pdwTextureWords2[j]) word |= e3DX_TEXTURE_WORD2;
    }
    return word;
}

// The prefix is always the 10-character "0x%08X" hex, followed by a space-led name for each set
// bit in table order. RunConvert's `substr(11)` depends on that exact width to drop the hex and
// its space.
std::string DescribeContents(uint32_t word) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", word);
    std::string text = hex;
    for (const Section& s : kSections)
        if (word & s.bit) text += std::string(" ") + s.name;
    if (word & ~kAllSections) text += " (and unknown bits)";
    return text;
}

// A leading digit selects a number. strtoull with base 0 reads "0x10" as hex, "16" as decimal and
// "020" as octal. Anything else is a list of names ORed together, and a repeated name is harmless.
bool ParseContents(const std::string& text, uint32_t* out, std::string* error) {
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        errno = 0;
        char* end = nullptr;
        // Trailing text, overflow, a value above 32 bits, or a bit naming no section all reject
        // the word. So "0x1z" and "0x100000000" both fail.
        const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
        if (errno || *end || v > 0xFFFFFFFFull) {
            *error = "\"" + text + "\" is not a contents word";
            return false;
        }
        if (v & ~static_cast<unsigned long long>(kAllSections)) {
            *error = "contents word \"" + text + "\" has bits that name no section";
            return false;
        }
        *out = static_cast<uint32_t>(v);
        return true;
    }
    uint32_t word = 0;
    size_t start = 0;
    // The `<=` makes the piece after the last separator count too. An empty text, "position,", or
    // "a++b" therefore yields an empty name, which is rejected below.
    while (start <= text.size()) {
        size_t end = text.find_first_of(",+", start);
        if (end == std::string::npos) end = text.size();
        const std::string name = text.substr(start, end - start);
        uint32_t bit = 0;
        for (const Section& s : kSections)
            if (name == s.name) bit = s.bit;
        // "colour" is accepted as a spelling of "color". The three groups, "vertex", "texture" and
        // "all", are not in kSections, so they are checked here.
        if (name == "colour") bit = e3DX_COLOR;
        if (name == "vertex") bit = e3DX_VERTEX_ALL;
        if (name == "texture") bit = e3DX_TEXTURE_NAME | e3DX_TEXTURE_WORD1 | e3DX_TEXTURE_WORD2;
        if (name == "all") bit = kAllSections;
        if (!bit) {
            *error = "no contents section \"" + name + "\"";
            return false;
        }
        word |= bit;
        // After the last piece `end` equals the text size, so `start` becomes size + 1 and the
        // loop ends.
        start = end + 1;
    }
    *out = word;
    return true;
}

// Null for any other value, so RunInfo prints that value as a number instead.
const char* PrimitiveName(uint32_t type) {
    switch (type) {
        case PRIM_TRIANGLESTRIP: return "trianglestrip";
        case PRIM_TRIANGLELIST: return "trianglelist";
        case PRIM_TRIANGLEFAN: return "trianglefan";
        case PRIM_LINELIST: return "linelist";
        case PRIM_LINESTRIP: return "linestrip";
        case PRIM_POINTLIST: return "pointlist";
        default: return nullptr;
    }
}

// The range is inclusive: start 4, count 3 gives "4..6". The sum is taken in 64 bits, so a start
// near 0xFFFFFFFF with a large count prints its true end instead of wrapping.
std::string Range(uint32_t start, uint32_t count) {
    if (count == 0) return "none";
    return std::to_string(start) + ".." + std::to_string(static_cast<uint64_t>(start) + count - 1);
}

// Writes `raw` as 3DX through the platform's atomic writer (a target that is
// not a regular file is refused untouched).
bool Write3dx(C3DObjectRaw* raw, const std::string& path, uint32_t contents, std::string* error) {
    // The engine saves to the temporary name the platform writer supplies. Returning false makes
    // that writer give up without touching `path`, and the engine's captured message becomes the
    // reason.
    return platform::WriteFileAtomicallyByName(
        path,
        [&](const std::string& temp, std::string* why) {
            scene::TraceCapture trace;
            if (raw->SaveToFile(temp.c_str(), contents) >= 0) return true;
            const std::string reason = trace.Stop();
            *why = "the engine could not write the model" + (reason.empty() ? "" : " (" + reason + ")");
            return false;
        },
        error);
}

// Why `m` cannot be stored with `contents`, or "": a texture name longer
// than the 3DX name field is the model's fault, not the output file's.
std::string Unstorable(const RAW_MODEL& m, uint32_t contents) {
    // Names matter only when the texture-name section is stored. A name of e3DX_NAME_SIZE bytes or
    // more leaves no room for its terminator. Checking before writing keeps the output file
    // untouched.
    if (!(contents & e3DX_TEXTURE_NAME)) return std::string();
    for (uint32_t j = 0; j < m.m_dwSubObjectCount; ++j) {
        const size_t n = strnlen(m.m_pszTextureNames[j], eMAX_PATH);
        if (n >= e3DX_NAME_SIZE)
            return "the texture name of sub-object " + std::to_string(j) + " is " + std::to_string(n) +
                   " bytes long; a 3DX file holds at most " + std::to_string(e3DX_NAME_SIZE - 1);
    }
    return std::string();
}

// Positionals and "--name value" options of a subcommand; `valued` lists the
// options that take a value. False, with the reason, on a bad option.
struct Parsed {
    // `options` keeps every valued option in command-line order, repeats included. The subcommands
    // read it front to back, so a later repeat overrides an earlier one.
    std::vector<std::string> positionals;
    std::vector<std::pair<std::string, std::string>> options;
    bool help = false;
    bool lenient = false;
};

bool ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& valued, Parsed* out,
               std::string* error) {
    // Cleared by "--", after which every argument, even "--help" or "-x", is taken as a
    // positional.
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && a == "--") {
            options = false;
        } else if (options && IsHelp(a)) {
            out->help = true;
        } else if (options && a == "--lenient") {
            out->lenient = true;
        } else if (options && a.size() > 1 && a[0] == '-') {
            std::string name = a, value;
            const size_t eq = a.find('=');
            const bool inline_value = eq != std::string::npos;
            // "--size=320x240" splits at the first '=', so the value may itself hold '='.
            if (inline_value) name = a.substr(0, eq), value = a.substr(eq + 1);
            bool known = false;
            for (const std::string& v : valued) known = known || name == v;
            if (!known) {
                *error = "unknown option \"" + name + "\"";
                return false;
            }
            if (!inline_value) {
                if (i + 1 >= args.size()) {
                    *error = name + " needs a value";
                    return false;
                }
                // The next argument is taken whatever it looks like, so "--yaw -30" passes -30
                // rather than failing as an unknown option.
                value = args[++i];
            }
            out->options.emplace_back(name, value);
        } else {
            out->positionals.push_back(a);
        }
    }
    return true;
}

// Rejects empty text, trailing characters, out-of-range values (strtof sets ERANGE), and
// infinities or NaN. `out` is written only on success.
bool ParseNumber(const std::string& text, float* out) {
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || errno || *end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

int RunInfo(const std::vector<std::string>& args) {
    const std::string where = "model info";
    Parsed p;
    std::string error;
    // `info` takes no valued options, so any option other than help and --lenient is a usage
    // error.
    if (!ParseArgs(args, {}, &p, &error)) return UsageError(where, error);
    if (p.help) {
        std::fputs(kInfoHelp, stdout);
        return kExitOk;
    }
    if (p.positionals.size() != 1) return UsageError(where, "expects exactly one FILE");
    const std::string& path = p.positionals[0];
    Infos infos;
    // `raw` keeps the shared record's pointer. `infos` is declared first so that it outlives
    // `raw`.
    C3DObjectRaw raw(infos.si.get());
    LoadedModel loaded;
    if (!LoadModel(path, LoadOptions{p.lenient}, &raw, &loaded, &error)) return Fail(where, path + ": " + error);
    const RAW_MODEL& m = *raw.m_pModel;

    std::printf("format: %s\n", loaded.format.c_str());
    // Only a 3DX input has a stored contents word. Every model gets the "present" line computed
    // from its data.
    if (loaded.is3dx) std::printf("contents: %s\n", DescribeContents(loaded.fileContents).c_str());
    std::printf("present: %s\n", DescribeContents(PresentContents(m)).c_str());
    std::printf("sub-objects: %u\nvertices: %u\nindices: %u\n", m.m_dwSubObjectCount, m.m_dwVertexCount,
                m.m_dwIndexCount);
    // With zero vertices the loop never runs, and the line prints FLT_MAX for the minimum and
    // -FLT_MAX for the maximum.
    VECTOR3D lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (uint32_t i = 0; i < m.m_dwVertexCount; ++i) {
        const VECTOR3D& v = m.m_pvPositions[i];
        lo = VECTOR3D{std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = VECTOR3D{std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    std::printf("extrema: min %g %g %g max %g %g %g\n", lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
    for (uint32_t j = 0; j < m.m_dwSubObjectCount; ++j) {
        const ATTRIBUT& r = m.m_pAttributes[j];
        const char* type = PrimitiveName(r.dwPrimitiveType);
        const std::string typeText = type ? type : std::to_string(r.dwPrimitiveType);
        // Culling modes other than the three named are printed as their number.
        const std::string cull = r.dwCullMode == CULL_NONE  ? "none"
                                 : r.dwCullMode == CULL_CCW ? "ccw"
                                 : r.dwCullMode == CULL_CW  ? "cw"
                                                            : std::to_string(r.dwCullMode);
        std::printf("sub-object %u: %s, vertices %s, indices %s, primitives %u, cull %s, texture \"%s\" %u %u\n", j,
                    typeText.c_str(), Range(r.dwVertexStart, r.dwVertexCount).c_str(),
                    Range(r.dwIndexStart, r.dwIndexCount).c_str(), r.dwPrimitiveCount, cull.c_str(),
                    m.m_pszTextureNames[j], m.m_pdwTextureWords1[j], m.m_pdwTextureWords2[j]);
    }
    return kExitOk;
}

int RunConvert(const std::vector<std::string>& args) {
    const std::string where = "model convert";
    Parsed p;
    std::string error;
    if (!ParseArgs(args, {"--contents"}, &p, &error)) return UsageError(where, error);
    if (p.help) {
        std::fputs(kConvertHelp, stdout);
        return kExitOk;
    }
    if (p.positionals.size() != 2) return UsageError(where, "expects IN and OUT.3dx");
    const std::string &in = p.positionals[0], &out = p.positionals[1];
    // The output name is checked before the input is loaded, so a wrong name costs no read.
    if (!Writable3dxName(out)) return UsageError(where, "\"" + out + "\" does not name a .3dx file");
    bool haveContents = false;
    uint32_t contents = 0;
    // Every --contents value is checked, but each one overwrites `contents`, so the last one given
    // is used.
    for (const auto& [name, value] : p.options) {
        if (!ParseContents(value, &contents, &error)) return UsageError(where, error);
        haveContents = true;
    }
    // A 3DX file without positions reads back as a model of zero points.
    if (haveContents && !(contents & e3DX_POSITION))
        return UsageError(where, "--contents must include position");
    Infos infos;
    C3DObjectRaw raw(infos.si.get());
    LoadedModel loaded;
    if (!LoadModel(in, LoadOptions{p.lenient}, &raw, &loaded, &error)) return Fail(where, in + ": " + error);
    // Only what the model has: the sections it has data for and those its
    // 3DX file stores.
    const uint32_t has = PresentContents(*raw.m_pModel) | (loaded.fileContents & kAllSections);
    if (haveContents && (contents & ~has)) {
        // `substr(11)` drops the "0xXXXXXXXX " prefix and leaves just the section names. An
        // unknown-bit note cannot appear, because ParseContents rejected such bits.
        std::fprintf(stderr, "%s: %s: %s: warning: the model has no %s; not stored\n", kToolName, where.c_str(),
                     in.c_str(), DescribeContents(contents & ~has).substr(11).c_str());
    }
    // For example, asking for "position,normal" of a model with no normals warns about normal and
    // stores position only. Without --contents, everything the model has is stored.
    contents = haveContents ? contents & has : has;
    const std::string unstorable = Unstorable(*raw.m_pModel, contents);
    if (!unstorable.empty()) return Fail(where, in + ": " + unstorable);
    if (!Write3dx(&raw, out, contents, &error)) return Fail(where, out + ": " + error);
    return kExitOk;
}

// A current headless context with a framebuffer object of one size.
class Offscreen {
public:
    // Requests an OpenGL ES 1.1 context and makes it current. It then attaches an RGBA8 colour
    // buffer and one packed depth-stencil buffer, used as both the depth and the stencil
    // attachment, to a new framebuffer. All drawing and reading then goes to that framebuffer
    // instead of a window.
    bool Open(int width, int height, std::string* error) {
        context_ = platform::GLContext::Create(1);
        if (!context_ || !platform::GLContext::SetCurrentContext(context_.get())) {
            *error = "no OpenGL ES 1.1 context";
            return false;
        }
        using namespace platform::oes;
        glGenFramebuffersOES(1, &framebuffer_);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer_);
        glGenRenderbuffersOES(2, renderbuffers_);
        glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffers_[0]);
        glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, width, height);
        glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                                     renderbuffers_[0]);
        glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffers_[1]);
        glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH24_STENCIL8_OES, width, height);
        glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES,
                                     renderbuffers_[1]);
        glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_STENCIL_ATTACHMENT_OES, GL_RENDERBUFFER_OES,
                                     renderbuffers_[1]);
        // An incomplete framebuffer, for example at a size the driver will not allocate, is
        // reported with the size that was asked for.
        if (glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) != GL_FRAMEBUFFER_COMPLETE_OES) {
            *error = "no " + std::to_string(width) + " x " + std::to_string(height) + " framebuffer";
            return false;
        }
        return true;
    }
    // The framebuffer is unbound before its buffers are deleted. The context is made non-current
    // before `context_` releases it. If Open failed before making a framebuffer, only the context
    // is dropped.
    ~Offscreen() {
        if (!context_) return;
        using namespace platform::oes;
        if (framebuffer_) {
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
            glDeleteRenderbuffersOES(2, renderbuffers_);
            glDeleteFramebuffersOES(1, &framebuffer_);
        }
        platform::GLContext::SetCurrentContext(nullptr);
    }

private:
    std::unique_ptr<platform::GLContext> context_;
    GLuint framebuffer_ = 0;
    // Index 0 is the colour buffer and index 1 the depth-stencil buffer. Both are deleted
    // together.
    GLuint renderbuffers_[2] = {0, 0};
};

// Keeps the trailing slash: "models/car.3ds" gives "models/", and a bare "car.3ds" gives "".
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int RunRender(const std::vector<std::string>& args) {
    const std::string where = "model render";
    Parsed p;
    std::string error;
    if (!ParseArgs(args, {"--size", "--yaw", "--pitch", "--zoom"}, &p, &error)) return UsageError(where, error);
    if (p.help) {
        std::fputs(kRenderHelp, stdout);
        return kExitOk;
    }
    if (p.positionals.size() != 2) return UsageError(where, "expects FILE and OUT.png");
    int width = 640, height = 480;
    float yaw = 30.0f, pitch = 25.0f, zoom = 1.0f;
    for (const auto& [name, value] : p.options) {
        if (name == "--size") {
            unsigned w = 0, h = 0;
            char tail = 0;
            // The format returns 2 only when nothing follows the height. "640x480px" fills `tail`,
            // returns 3 and is rejected, as is "640" alone.
            if (std::sscanf(value.c_str(), "%ux%u%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > 8192 ||
                h > 8192)
                return UsageError(where, "--size expects WxH, each 1 to 8192");
            width = static_cast<int>(w);
            height = static_cast<int>(h);
        } else {
            float v = 0;
            // ParseNumber already rejects NaN and infinities. The extra test requires a zoom
            // strictly above 0, so "0" and "-1" fail.
            if (!ParseNumber(value, &v) || (name == "--zoom" && !(v > 0)))
                return UsageError(where, name + " expects a number" + (name == "--zoom" ? " above 0" : ""));
            (name == "--yaw" ? yaw : name == "--pitch" ? pitch : zoom) = v;
        }
    }
    const std::string &in = p.positionals[0], &out = p.positionals[1];
    Infos infos;
    C3DObjectRaw raw(infos.si.get());
    LoadedModel loaded;
    if (!LoadModel(in, LoadOptions{p.lenient}, &raw, &loaded, &error)) return Fail(where, in + ": " + error);

    // The target must be open before the scene loads, because the scene needs a current context.
    // It is also declared outside the block below so that the context stays current while the
    // scene is destroyed.
    Offscreen target;
    if (!target.Open(width, height, &error)) return Fail(where, error);
    std::vector<uint8_t> rgba;
    {
        scene::ModelScene scene;
        std::vector<std::string> warnings;
        if (!scene.Load(width, height, &error)) return Fail(where, error);
        // Textures are resolved relative to the model's directory. Warnings, such as a texture
        // found only under a different letter case, are printed but do not stop the render.
        if (!scene.SetModelFromRaw(&raw, DirectoryOf(in).c_str(), &error, &warnings))
            return Fail(where, in + ": " + error);
        for (const std::string& warning : warnings)
            std::fprintf(stderr, "%s: %s: %s: %s\n", kToolName, where.c_str(), in.c_str(), warning.c_str());
        scene.SetView(yaw, pitch, zoom);
        if (!scene.Draw(&error)) return Fail(where, in + ": the model did not draw: " + error);
        rgba = scene.ReadRgba();
    }
    // The PNG is written only after the scene is gone and the pixels have been read, so a failed
    // draw never produces an output file.
    if (!scene::WriteRgbPng(out, width, height, rgba, &error)) return Fail(where, out + ": " + error);
    return kExitOk;
}

int RunBuild(const std::vector<std::string>& args) {
    const std::string where = "model build";
    Parsed p;
    std::string error;
    if (!ParseArgs(args, {}, &p, &error)) return UsageError(where, error);
    if (p.help) {
        std::fputs(BuildHelp().c_str(), stdout);
        return kExitOk;
    }
    // The first positional is the type and the last is the output. Everything between them is
    // KEY=VALUE settings, which may be none.
    if (p.positionals.size() < 2) return UsageError(where, "expects TYPE, settings and OUT.3dx");
    const scene::BuilderInfo* builder = scene::FindBuilder(p.positionals[0]);
    if (!builder) return UsageError(where, "unknown model type \"" + p.positionals[0] + "\"");
    const std::string out = p.positionals.back();
    if (!Writable3dxName(out)) return UsageError(where, "\"" + out + "\" does not name a .3dx file");
    scene::BuilderRecord record;
    // The settings are the positionals strictly between the type and the output name.
    const std::vector<std::string> settings(p.positionals.begin() + 1, p.positionals.end() - 1);
    if (!record.Parse(*builder, settings, &error)) return UsageError(where, error);

    // Building applies the object's render state: a context must be current.
    Offscreen target;
    // Nothing is drawn, so a 1 x 1 framebuffer is enough to give the builder a current context.
    if (!target.Open(1, 1, &error)) return Fail(where, error);
    // The application's portrait screen: a four-sided frustum takes its
    // proportions.
    scene::ModelScene scene;
    if (!scene.Load(320, 480, &error)) return Fail(where, error);
    C3DObject* object = scene.NewObjectToBuild(builder->objectFlags);
    if (!object) return Fail(where, "the device made no object");
    if (!record.Build(object, scene.Infos(), &error)) return Fail(where, error);
    // Each value the builder changed is reported as a warning. The model is still written with the
    // changed values.
    for (const std::string& clamp : record.Clamped())
        std::fprintf(stderr, "%s: %s: warning: %s\n", kToolName, where.c_str(), clamp.c_str());
    // The read-back model shares the scene's record, so `raw` must not outlive `scene`. Declaring
    // it later makes it destroyed first.
    C3DObjectRaw raw(scene.Infos());
    if (object->SaveToRaw(&raw, 0) < 0 || !raw.m_pModel) return Fail(where, "the built model could not be read back");
    // Unlike convert, build stores every section the built model has data for, and gives no way to
    // choose.
    const std::string unstorable = Unstorable(*raw.m_pModel, PresentContents(*raw.m_pModel));
    if (!unstorable.empty()) return Fail(where, unstorable);
    if (!Write3dx(&raw, out, PresentContents(*raw.m_pModel), &error)) return Fail(where, out + ": " + error);
    return kExitOk;
}

}  // namespace

// With no arguments the overview goes to stderr with the usage exit code. An explicit help request
// prints it to stdout and succeeds.
int RunModel(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fputs(kModelHelp, stderr);
        return kExitUsage;
    }
    if (IsHelp(args[0])) {
        std::fputs(kModelHelp, stdout);
        return kExitOk;
    }
    // The subcommand's own arguments, without its name, so that each Run function sees only what
    // follows it.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "info") return RunInfo(rest);
    if (args[0] == "convert") return RunConvert(rest);
    if (args[0] == "render") return RunRender(rest);
    if (args[0] == "build") return RunBuild(rest);
    return UsageError("model", "unknown subcommand \"" + args[0] + "\"");
}

}  // namespace asset
