// Procedural models and merges. Every builder follows the construction
// protocol on the object itself: InitConstruct, BeginConstruct, indices,
// SetVertex for each vertex, the sub-object records, EndConstruct(true).
#include "engine/3d/3DObjectModels.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "engine/3d/3DObjectIndex.h"
#include "engine/3d/3DObjectPrivate.h"
#include "engine/3d/Maths3D.h"
#include "engine/world/Random.h"
#include "engine/world/SharedInfos.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Builders that set their own normals clear these creation flags first, so EndConstruct does not
// replace those normals with computed ones.
constexpr uint32_t kNormalBits = OBJ_COMPUTE_NORMALS | OBJ_COMPUTE_NORMALS_SMOOTH;
// The cull mode the arrows and the frustum store; drawn unculled.
constexpr uint32_t kNoCullMode = 0xFFFFFFFFu;

// Zero position, normal and texture coordinate for the attributes a model does not use.
const VECTOR3D kZero3{0.0f, 0.0f, 0.0f};
const VECTOR2D kZero2{0.0f, 0.0f};

// Geometry is worked out in double; only the stored vertex is narrowed to float.
VECTOR3D V3(double x, double y, double z) {
    return VECTOR3D{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}
VECTOR2D V2(double u, double v) { return VECTOR2D{static_cast<float>(u), static_cast<float>(v)}; }

// Built models: none wins, then clockwise, then counter-clockwise.
uint32_t BuiltCull(uint32_t renderFlags) {
    if (renderFlags & RENDER_CULL_NONE) return CULL_NONE;
    if (renderFlags & RENDER_CULL_CW) return CULL_CW;
    if (renderFlags & RENDER_CULL_CCW) return CULL_CCW;
    return CULL_NONE;
}

// Whether the counts fit the object's limits; computed wide so that no
// count wraps to a small one.
bool Fits(uint64_t vertices, uint64_t indices) { return vertices <= eOBJ_MAX_VERTICES && indices <= eOBJ_MAX_INDICES; }

// InitConstruct for one model, then the indices opened.
eRESULT Begin(C3DObject& o, uint32_t subObjects, uint64_t vertices, uint64_t indices) {
    if (!Fits(vertices, indices)) return eFAILED;
    if (eFAILURE(o.InitConstruct(subObjects, static_cast<uint32_t>(vertices), static_cast<uint32_t>(indices))))
        return eFAILED;
    return o.BeginConstruct();
}

// The single sub-object of a model over all its vertices and indices, then
// the end of construction with the render state.
eRESULT Finish(C3DObject& o, uint32_t vertices, uint32_t indices, uint32_t primitives, uint32_t type,
               uint32_t cull) {
    // Order eNO_VALUE stores 0, so the record draws itself. Neither this status nor that of
    // EndConstruct is passed on; Finish answers eOK.
    o.SetSubObjParsingEx(0, 0, vertices, 0, indices, primitives, type, cull, eNO_VALUE);
    o.EndConstruct(true);
    return eOK;
}

// Segments are clamped to 3 .. 255 in the caller's parameters. The vertices are n copies of the
// north pole, n - 1 rings of n + 1 vertices and n copies of the south pole. With 255 segments that
// is 65534 vertices, not more than the 65535 past which InitConstruct switches to 32-bit indices.
eRESULT BuildSphere(C3DObject& o, MODEL_SPHERE* m, bool half) {
    if (m->dwSegments < 3) m->dwSegments = 3;
    if (m->dwSegments > 255) m->dwSegments = 255;
    const uint32_t n = m->dwSegments;
    // For n = 4: 16 + 8 - 1 = 23 vertices (4 + 3 x 5 + 4) and 6 x 4 x 3 = 72 indices. Those are 4
    // cap triangles at each pole plus 2 bands of 8 triangles.
    const uint32_t vertices = n * n + 2 * n - 1;
    const uint32_t indices = 6 * n * (n - 1);
    o.m_dwFlags &= ~kNormalBits;
    if (eFAILURE(Begin(o, 1, vertices, indices))) return eFAILED;

    const double r = m->fRadius;
    // A half sphere spreads the same n steps over half a turn, so its rings are open arcs.
    const double step = (half ? kPi : 2.0 * kPi) / n;
    const double sign = half ? -1.0 : 1.0;  // the half sphere turned half a turn about y
    uint32_t v = 0;
    // Each pole copy carries its own u, i / n, so every cap triangle gets its own texture column
    // instead of one shared point.
    for (uint32_t i = 0; i < n; ++i)
        o.SetVertex(v++, V3(0, r, 0), m->dwColor, V2(double(i) / n, 0), V3(0, 1, 0), m->dwSpecular);
    for (uint32_t j = 1; j < n; ++j) {
        // phi runs from just past pi/2 to just before 3pi/2, so sin(phi) takes the rings from near
        // the top to near the bottom. With n = 4, j = 2 gives phi = pi and the equator at y = 0.
        const double phi = kPi / 2 + j * kPi / n;
        // Each ring has n + 1 vertices: the last sits where the first does, a full turn on, with u
        // = 1, so the texture seam has its own vertices.
        for (uint32_t k = 0; k <= n; ++k) {
            const double theta = k * step;
            const double nx = sign * std::cos(phi) * std::cos(theta), ny = std::sin(phi),
                         nz = sign * std::cos(phi) * std::sin(theta);
            o.SetVertex(v++, V3(r * nx, r * ny, r * nz), m->dwColor, V2(double(k) / n, double(j) / n),
                        V3(nx, ny, nz), m->dwSpecular);
        }
    }
    for (uint32_t i = 0; i < n; ++i)
        o.SetVertex(v++, V3(0, -r, 0), m->dwColor, V2(double(i) / n, 1), V3(0, -1, 0), m->dwSpecular);

    // First vertex of ring j, past the n north-pole copies: with n = 4, ring(1) = 4, ring(2) = 9
    // and ring(3) = 14.
    auto ring = [n](uint32_t j) { return n + (j - 1) * (n + 1); };
    uint32_t k = 0;
    auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) {
        o.SetIndex(k++, a);
        o.SetIndex(k++, b);
        o.SetIndex(k++, c);
    };
    // North cap: ring(1) = n, so n + i and n + i + 1 are neighbours on the first ring.
    for (uint32_t i = 0; i < n; ++i) triangle(i, n + i + 1, n + i);
    // Each pair of neighbouring rings forms a band of n quads, two triangles each.
    for (uint32_t j = 1; j + 1 < n; ++j) {
        for (uint32_t l = 0; l < n; ++l) {
            const uint32_t a = ring(j) + l, b = ring(j + 1) + l;
            triangle(a, b + 1, b);
            triangle(a, a + 1, b + 1);
        }
    }
    // First south-pole copy, right after the last ring: n + (n - 1)(n + 1) = n*n + n - 1. That is
    // 19 for n = 4, after ring 3 at 14 .. 18.
    const uint32_t south = n * n + n - 1;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t a = ring(n - 1) + i;
        triangle(a, a + 1, south + i);
    }
    return Finish(o, vertices, indices, indices / 3, PRIM_TRIANGLELIST, BuiltCull(o.m_dwFlags2));
}

// Column and row counts below 1 are raised to 1 in the caller's parameters. Each side is bounded
// before the 64-bit products, so (nx + 1)(ny + 1) cannot overflow before Begin checks the totals.
// For example, 2 columns by 3 rows give 12 vertices and 36 indices.
eRESULT BuildPlane(C3DObject& o, MODEL_PLANE* m) {
    // No cells would divide by zero.
    if (m->dwColumns < 1) m->dwColumns = 1;
    if (m->dwRows < 1) m->dwRows = 1;
    const uint64_t nx = m->dwColumns, ny = m->dwRows;
    if (nx > eOBJ_MAX_VERTICES || ny > eOBJ_MAX_VERTICES) return eFAILED;
    const uint64_t vertices = (nx + 1) * (ny + 1), indices = 6 * nx * ny;
    o.m_dwFlags &= ~kNormalBits;
    if (eFAILURE(Begin(o, 1, vertices, indices))) return eFAILED;

    // Cell sizes, and half the extents, used to centre the grid on the origin.
    const double dx = double(m->fWidth) / nx, dy = double(m->fDepth) / ny;
    const double hx = nx * dx / 2, hy = ny * dy / 2;
    for (uint64_t i = 0; i <= ny; ++i) {
        for (uint64_t j = 0; j <= nx; ++j) {
            const double a = j * dx - hx, b = i * dy - hy;
            VECTOR3D position, normal;
            // Orientation 1 lays the grid in the x = 0 plane facing +x, 2 in y = 0 facing +y, and
            // anything else in z = 0 facing -z. Increasing row numbers move along negative y or z.
            switch (m->dwOrientation) {
                case 1:
                    position = V3(0, -b, a);
                    normal = V3(1, 0, 0);
                    break;
                case 2:
                    position = V3(a, 0, -b);
                    normal = V3(0, 1, 0);
                    break;
                default:
                    position = V3(a, -b, 0);
                    normal = V3(0, 0, -1);
                    break;
            }
            const VECTOR2D uv = V2(double(j) / nx * m->fUScale, double(i) / nx * m->fVScale);
            // Vertices are stored row by row, in rows of nx + 1.
            o.SetVertex(static_cast<uint32_t>(j + i * (nx + 1)), position, m->dwColor, uv, normal, m->dwSpecular);
        }
    }
    uint32_t k = 0;
    const uint32_t row = static_cast<uint32_t>(nx + 1);
    // Cells are visited column by column, and each emits two triangles. With nx = 2 (row = 3),
    // cell (0, 0) has v = 0 and gives 3, 0, 1 and 3, 1, 4.
    for (uint32_t j = 0; j < nx; ++j) {
        for (uint32_t r = 0; r < ny; ++r) {
            const uint32_t v = r * row + j;
            const uint32_t t[6] = {v + row, v, v + 1, v + row, v + 1, v + row + 1};
            for (uint32_t x : t) o.SetIndex(k++, x);
        }
    }
    return Finish(o, static_cast<uint32_t>(vertices), static_cast<uint32_t>(indices),
                  static_cast<uint32_t>(2 * nx * ny), PRIM_TRIANGLELIST, BuiltCull(o.m_dwFlags2));
}

// Six sub-objects, one per face, with four vertices each. Every face's indices are 0 .. 3, because
// record indices count from the record's vertex start.
eRESULT BuildBox(C3DObject& o, MODEL_BOX* m) {
    o.m_dwFlags &= ~kNormalBits;
    if (eFAILURE(Begin(o, 6, 24, 24))) return eFAILED;
    for (uint32_t i = 0; i < 24; ++i) o.SetIndex(i, i % 4);

    // The dimensions act as half-edges: faces sit at ±w, ±h and ±d from the centre, so the box is
    // 2w by 2h by 2d.
    const float w = m->fWidth, h = m->fHeight, d = m->fDepth;
    // Per face: centre C, normal N and the half-edge vectors U (across) and
    // V (up) with U x V along N. The strip runs C-U+V, C-U-V, C+U+V, C+U-V,
    // which winds the engine's face normal outward for both triangles.
    struct FACE {
        VECTOR3D c, n, u, v;
    };
    // The +z face can be turned a quarter turn. Mapping 1 puts U along x and V along y; any other
    // value puts U along -y and V along x. U x V lies along +z in both cases.
    const VECTOR3D zUpright = {w, 0, 0}, vUpright = {0, h, 0};
    const VECTOR3D zTurned = {0, -h, 0}, vTurned = {w, 0, 0};
    const bool upright = m->dwMapping == 1;
    const FACE faces[6] = {
        {{0, 0, d}, {0, 0, 1}, upright ? zUpright : zTurned, upright ? vUpright : vTurned},
        {{0, 0, -d}, {0, 0, -1}, {-w, 0, 0}, {0, h, 0}},
        {{w, 0, 0}, {1, 0, 0}, {0, 0, -d}, {0, h, 0}},
        {{-w, 0, 0}, {-1, 0, 0}, {0, 0, d}, {0, h, 0}},
        {{0, -h, 0}, {0, -1, 0}, {w, 0, 0}, {0, 0, d}},
        {{0, h, 0}, {0, 1, 0}, {w, 0, 0}, {0, 0, -d}},
    };
    const float us = m->fUScale, vs = m->fVScale;
    // A mapping above 1 swaps u across each face, mirroring the texture; the corners of plain
    // follow the order of su / sv.
    const bool mirrored = m->dwMapping > 1;
    const VECTOR2D plain[4] = {{0, 0}, {0, vs}, {us, 0}, {us, vs}};
    const VECTOR2D mirror[4] = {{us, 0}, {us, vs}, {0, 0}, {0, vs}};
    // Corner signs in strip order: (-U, +V), (-U, -V), (+U, +V), (+U, -V).
    const float su[4] = {-1, -1, 1, 1}, sv[4] = {1, -1, 1, -1};
    for (uint32_t f = 0; f < 6; ++f) {
        const FACE& face = faces[f];
        for (uint32_t i = 0; i < 4; ++i) {
            const VECTOR3D p{face.c.x + su[i] * face.u.x + sv[i] * face.v.x,
                             face.c.y + su[i] * face.u.y + sv[i] * face.v.y,
                             face.c.z + su[i] * face.u.z + sv[i] * face.v.z};
            o.SetVertex(f * 4 + i, p, m->dwColor, mirrored ? mirror[i] : plain[i], face.n, m->dwSpecular);
        }
        // Record f covers vertices and indices f*4 .. f*4 + 3, drawn as two strip triangles.
        o.SetSubObjParsingEx(f, f * 4, 4, f * 4, 4, 2, PRIM_TRIANGLESTRIP, BuiltCull(o.m_dwFlags2), eNO_VALUE);
    }
    o.EndConstruct(true);
    return eOK;
}

// Marks the parameters as built and raises segments below 3 to 3. The 2n vertices alternate upper
// and lower and are drawn with incrementing indices as one strip of 2n - 2 triangles.
eRESULT BuildCylinder(C3DObject& o, MODEL_CYLINDER* m) {
    m->dwBuilt = 1;
    if (m->dwSegments < 3) m->dwSegments = 3;
    const uint64_t n = m->dwSegments;
    if (eFAILURE(Begin(o, 1, 2 * n, 2 * n))) return eFAILED;
    o.SetIndexIncrementaly();

    const double top = 0.5 * m->fTopDiameter, bottom = 0.5 * m->fBottomDiameter, half = 0.5 * m->fHeight;
    for (uint32_t i = 0; i < n; ++i) {
        // t reaches 1 at the last pair, whose angle is a full turn, so only n - 1 distinct angles
        // exist. With 3 segments they are 0, pi and 2pi, the last repeating the first.
        const double t = double(i) / double(n - 1);  // the last pair repeats the first
        const double e = 2.0 * kPi * t;
        VECTOR3D upper, lower;
        // Axis 2 builds along z, with the top at +half; every other axis builds along y.
        if (m->dwAxis == 2) {
            upper = V3(top * std::cos(e), top * std::sin(e), half);
            lower = V3(bottom * std::cos(e), bottom * std::sin(e), -half);
        } else {
            upper = V3(top * std::sin(e), half, top * std::cos(e));
            lower = V3(bottom * std::sin(e), -half, bottom * std::cos(e));
        }
        VECTOR2D uvUpper = kZero2, uvLower = kZero2;
        // Texture mode 0 wraps u from fUScale down to 0 around the side and spans v from 0 to fV.
        // Mode 1 gives (1, 0) to the upper ring and (0, 0) to the lower one. Other modes leave
        // every coordinate at zero.
        if (m->dwTextureMode == 0) {
            const double u = (1.0 - t) * m->fUScale;
            uvUpper = V2(u, 0);
            uvLower = V2(u, m->fV);
        } else if (m->dwTextureMode == 1) {
            uvUpper = V2(1, 0);
        }
        // Every vertex is given normal (0, 1, 0). This builder leaves the compute-normal flags as
        // they are, so EndConstruct may replace it.
        o.SetVertex(2 * i, upper, m->dwColor, uvUpper, V3(0, 1, 0), m->dwSpecular);
        o.SetVertex(2 * i + 1, lower, m->dwColor, uvLower, V3(0, 1, 0), m->dwSpecular);
    }
    return Finish(o, static_cast<uint32_t>(2 * n), static_cast<uint32_t>(2 * n), static_cast<uint32_t>(2 * n - 2),
                  PRIM_TRIANGLESTRIP, BuiltCull(o.m_dwFlags2));
}

// Segments below 3 become 3 in the caller's parameters. Vertex 0 is the centre and vertices 1 .. n
// + 1 form the rim, drawn as a fan of n triangles over incrementing indices.
eRESULT BuildDisk(C3DObject& o, MODEL_DISK* m) {
    if (m->dwSegments < 3) m->dwSegments = 3;
    const uint64_t n = m->dwSegments;
    o.m_dwFlags &= ~kNormalBits;
    if (eFAILURE(Begin(o, 1, n + 2, n + 2))) return eFAILED;
    o.SetIndexIncrementaly();

    const double q = 0.5 * m->fDiameter, half = 0.5 * m->fHeight;
    // The centre is at (0, H/2, 0) whatever the axis; only the rim and the
    // normal follow it.
    const VECTOR3D centre = V3(0, half, 0);
    VECTOR3D normal;
    // Axis 1 faces +x, 2 faces +y and anything else -z. The rim lies half a height along the
    // negative side of that axis.
    switch (m->dwAxis) {
        case 1: normal = V3(1, 0, 0); break;
        case 2: normal = V3(0, 1, 0); break;
        default: normal = V3(0, 0, -1); break;
    }
    o.SetVertex(0, centre, m->dwColor, V2(0.5, 0.5), normal, m->dwSpecular);
    for (uint32_t k = 1; k <= n + 1; ++k) {
        // k = n gives a full turn and k = n + 1 the angle of k = 1, which closes the fan.
        const double a = k * 2.0 * kPi / n;  // the last repeats the first
        VECTOR3D p;
        switch (m->dwAxis) {
            case 1:
                p = V3(-half, q * std::cos(a), q * std::sin(a));
                break;
            case 2:
                p = V3(q * std::sin(a), -half, q * std::cos(a));
                break;
            default:
                p = V3(q * std::sin(a), q * std::cos(a), -half);
                break;
        }
        VECTOR2D uv = kZero2;
        // Modes 0 and 1 map the rim onto a circle around (0.5, 0.5), scaled by fUScale and
        // fVScale. The quarter-turn shift puts angle 0 at v = 0.5 - 0.5 x fVScale. Other modes
        // leave zero.
        if (m->dwTextureMode <= 1)
            uv = V2(0.5 + 0.5 * std::cos(a - kPi / 2) * m->fUScale, 0.5 + 0.5 * std::sin(a - kPi / 2) * m->fVScale);
        o.SetVertex(k, p, m->dwColor, uv, normal, m->dwSpecular);
    }
    return Finish(o, static_cast<uint32_t>(n + 2), static_cast<uint32_t>(n + 2), static_cast<uint32_t>(n),
                  PRIM_TRIANGLEFAN, BuiltCull(o.m_dwFlags2));
}

// Three line segments run from the origin, one along each positive axis with its own colour. They
// have no normals or texture, and the stored cull mode is kNoCullMode.
eRESULT BuildArrows(C3DObject& o, MODEL_ARROW* m) {
    if (eFAILURE(Begin(o, 1, 6, 6))) return eFAILED;
    o.SetIndexIncrementaly();
    const double l = m->fLength;
    const VECTOR3D ends[3] = {V3(l, 0, 0), V3(0, l, 0), V3(0, 0, l)};
    const uint32_t colors[3] = {m->dwColorX, m->dwColorY, m->dwColorZ};
    for (uint32_t a = 0; a < 3; ++a) {
        o.SetVertex(2 * a, kZero3, colors[a], kZero2, kZero3, 0);
        o.SetVertex(2 * a + 1, ends[a], colors[a], kZero2, kZero3, 0);
    }
    return Finish(o, 6, 6, 3, PRIM_LINELIST, kNoCullMode);
}

eRESULT BuildFrustum(C3DObject& o, MODEL_FRUSTRUM* m) {
    // No sides would divide the turn by zero.
    if (m->dwSides < 3) m->dwSides = 3;
    const uint64_t s = m->dwSides;
    if (eFAILURE(Begin(o, 1, s + 2, s + 2))) return eFAILED;
    o.SetIndexIncrementaly();

    const double d0 = m->fNear, d1 = m->fFar;
    // The apex is at -near on z and the rim at far - near, so the rim lies fFar beyond the apex.
    o.SetVertex(0, V3(0, 0, -d0), m->dwApexColor, kZero2, kZero3, 0);
    // Four sides give a rectangle. Here w = tan(angle) x far and h = w x width / height of the
    // shared screen size, or h = w when that size is missing or the height is 0.
    if (s == 4) {
        const SHARED_INFOS* si = o.m_pSharedInfos;
        const double w = std::tan(double(m->fAngle)) * d1;
        const double aspect = si && si->m_wHeight ? double(si->m_wWidth) / si->m_wHeight : 1.0;
        const double h = w * aspect;
        for (uint32_t k = 1; k <= 5; ++k) {
            // These are diagonal directions, so the corners sit at (±w, ±h) times cos(pi/4); k = 5
            // repeats k = 1 to close the fan.
            const double a = (2.0 * k + 1.0) * kPi / 4.0;  // 3/4, 5/4 .. 11/4 of pi
            o.SetVertex(k, V3(w * std::cos(a), h * std::sin(a), d1 - d0), m->dwRimColor, kZero2, kZero3, 0);
        }
    } else {
        // Any other count gives a regular polygon of radius angle x far / 2, starting a quarter
        // turn past 2pi/s; vertex s + 1 repeats vertex 1.
        const double rho = 0.5 * m->fAngle * d1;
        for (uint32_t k = 1; k <= s + 1; ++k) {
            const double a = k * 2.0 * kPi / s + kPi / 2;
            o.SetVertex(k, V3(rho * std::cos(a), rho * std::sin(a), d1 - d0), m->dwRimColor, kZero2, kZero3, 0);
        }
    }
    return Finish(o, static_cast<uint32_t>(s + 2), static_cast<uint32_t>(s + 2), static_cast<uint32_t>(s),
                  PRIM_TRIANGLEFAN, kNoCullMode);
}

// Local dish coordinates (across, height, across) to the axis' plane; the
// same turns as the disk, so axis 2 keeps them and the others rotate.
VECTOR3D OnAxis(uint32_t axis, double s1, double h, double s2) {
    switch (axis) {
        case 1:
            return V3(h, s2, s1);
        case 2:
            return V3(s1, h, s2);
        default:
            return V3(s1, s2, -h);
    }
}

// Rings below 1 become 1 in the caller's parameters. Segments are not raised, and 0 segments leave
// only the centre vertex and no indices. With 8 segments and 2 rings: 8 x 3 + 1 = 25 vertices and
// 3 x 8 x 3 = 72 indices, a fan of 8 triangles plus one band of 16.
eRESULT BuildParabola(C3DObject& o, MODEL_PARABOLA* m) {
    // No ring would make the index count negative.
    if (m->dwRings < 1) m->dwRings = 1;
    const uint64_t segments = m->dwSegments, rings = m->dwRings;
    // Both counts are bounded before the 64-bit products, which Begin then checks.
    if (segments > eOBJ_MAX_VERTICES || rings > eOBJ_MAX_VERTICES) return eFAILED;
    const uint64_t vertices = segments * (rings + 1) + 1, indices = 3 * segments * (2 * rings - 1);
    if (eFAILURE(Begin(o, 1, vertices, indices))) return eFAILED;

    // The profile from the centre out: point 0 is the centre at `height`;
    // each ring adds the ratio of the radius still missing and keeps the
    // ratio of the height of the one inside it.
    const double radius = m->fRadius, ratio = m->fRingRatio, top = m->fHeight;
    // With radius 1, ratio 0.5 and height 1, point 1 is at radius 0.5 and height 0.5, and point 2
    // at radius 0.75 and height 0.25.
    auto rho = [&](uint64_t k) { return radius * (1.0 - std::pow(1.0 - ratio, double(k))); };
    auto height = [&](uint64_t k) { return top * std::pow(ratio, double(k)); };
    // Axes above 2 fall to the default orientation of OnAxis.
    const uint32_t axis = m->dwAxis > 2 ? 0 : m->dwAxis;
    // Vertex ring r is profile point r + 1; its normal is square to the
    // profile between its neighbours (the last point has none outside it).
    auto put = [&](uint32_t v, uint64_t k, double angle) {
        const double sa = std::sin(angle), ca = std::cos(angle);
        double across = 0.0, up = 1.0;
        // The centre keeps the straight-up normal. The others take the perpendicular (-dh, dr) of
        // the chord from the inner to the outer neighbour, normalised, and stay straight up when
        // that chord has no length.
        if (k > 0) {
            const uint64_t outer = k < rings ? k + 1 : k;
            const double dr = rho(outer) - rho(k - 1), dh = height(outer) - height(k - 1);
            const double len = std::sqrt(dr * dr + dh * dh);
            if (len > 0.0) across = -dh / len, up = dr / len;
        }
        const double s1 = rho(k) * sa, s2 = rho(k) * ca;
        // Planar texture mapping across the dish, with the radius reaching the texture edge; a
        // zero radius puts every vertex at the texture centre.
        const VECTOR2D uv = radius != 0.0 ? V2(0.5 + 0.5 * s1 / radius, 0.5 + 0.5 * s2 / radius) : V2(0.5, 0.5);
        o.SetVertex(v, OnAxis(axis, s1, height(k), s2), m->dwColor, uv, OnAxis(axis, across * sa, up, across * ca),
                    m->dwSpecular);
    };
    put(0, 0, 0.0);
    for (uint64_t r = 0; r <= rings; ++r) {
        const uint64_t k = r < rings ? r + 1 : rings;  // the spare last ring repeats the one before
        for (uint64_t s = 0; s < segments; ++s)
            put(static_cast<uint32_t>(1 + r * segments + s), k, 2.0 * kPi * double(s) / double(segments));
    }

    uint32_t k = 0;
    // s % segments wraps the last segment's neighbour back to segment 0.
    auto at = [segments](uint64_t r, uint64_t s) { return static_cast<uint32_t>(1 + r * segments + s % segments); };
    auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) {
        o.SetIndex(k++, a);
        o.SetIndex(k++, b);
        o.SetIndex(k++, c);
    };
    // Centre fan onto vertex ring 0.
    for (uint64_t s = 0; s < segments; ++s) triangle(0, at(0, s), at(0, s + 1));
    // Bands between vertex rings r - 1 and r, two triangles per segment.
    for (uint64_t r = 1; r < rings; ++r) {
        for (uint64_t s = 0; s < segments; ++s) {
            triangle(at(r - 1, s), at(r, s), at(r, s + 1));
            triangle(at(r - 1, s), at(r, s + 1), at(r - 1, s + 1));
        }
    }
    return Finish(o, static_cast<uint32_t>(vertices), static_cast<uint32_t>(indices),
                  static_cast<uint32_t>(indices / 3), PRIM_TRIANGLELIST, BuiltCull(o.m_dwFlags2));
}

// The cull mode of a loaded model: none, then counter-clockwise, then
// clockwise, else the model's own.
uint32_t LoadedCull(uint32_t renderFlags, uint32_t own) {
    if (renderFlags & RENDER_CULL_NONE) return CULL_NONE;
    if (renderFlags & RENDER_CULL_CCW) return CULL_CCW;
    if (renderFlags & RENDER_CULL_CW) return CULL_CW;
    return own;
}

// Needs the shared infos for its random numbers and maths; 0 cells, or too many, fail before
// anything is allocated. A side of n + 1 vertices makes (n + 1)^2 vertices and 6n^2 indices, so 2
// cells give 9 and 24.
eRESULT BuildRandomPlane(C3DObject& o, MODEL_RANDOM_PLANE* m) {
    SHARED_INFOS* si = o.m_pSharedInfos;
    const uint64_t n = m->dwCells;
    if (!si || n == 0 || n > eOBJ_MAX_VERTICES) return eFAILED;
    const uint64_t side = n + 1, vertices = side * side, indices = 6 * n * n;
    if (!Fits(vertices, indices)) return eFAILED;
    const uint32_t N = static_cast<uint32_t>(side);

    // Heights are worked out in a scratch array indexed by i + N x j, which is freed on every path
    // once it exists.
    float* y = static_cast<float*>(std::malloc(sizeof(float) * vertices));
    if (!y) return eFAILED;
    auto at = [y, N](uint32_t i, uint32_t j) -> float& { return y[i + N * j]; };
    // Each point starts at 0 or 100, chosen by comparing the random draw scaled by 1 / 2^32 with
    // 0.55.
    for (uint64_t v = 0; v < vertices; ++v) y[v] = RANOM_INTERNAL(si) * (1.0 / 4294967296.0) < 0.55 ? 0.0f : 100.0f;

    // Two in-place passes of a 3 x 3 blur whose neighbours wrap round; the
    // last row and column hand their values to the first ones, so opposite
    // edges stay equal.
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t j = 0; j < N; ++j) {
            for (uint32_t i = 0; i < N; ++i) {
                float sum = at(i, j);
                for (int dj = -1; dj <= 1; ++dj)
                    for (int di = -1; di <= 1; ++di)
                        if (di || dj) sum += at((i + N + di) % N, (j + N + dj) % N);
                // The sum of nine cells is divided by 10, so each pass also lowers the level: a
                // cell whose nine values are all 100 becomes 90. Because the blur is in place,
                // cells already blurred in this pass feed the later ones.
                const float value = sum / 10.0f;
                at(i, j) = value;
                if (i == N - 1) at(0, j) = value;
                if (j == N - 1) at(i, 0) = value;
                if (i == N - 1 && j == N - 1) at(0, 0) = value;
            }
        }
    }
    const float h0 = m->fHeight0, h1 = m->fHeight1;
    // A blurred level v maps to h0 + (1 - v / 50)(h1 - h0): v = 0 gives h1 and v = 50 gives h0.
    // With h0 = 0, h1 = 10 and v = 90, the height is -8.
    for (uint64_t v = 0; v < vertices; ++v) y[v] = h0 + (1.0f - y[v] / 50.0f) * (h1 - h0);
    // Unless dwKeepBorder is set, the four edges are flattened to height 0.
    if (m->dwKeepBorder == 0) {
        for (uint32_t k = 0; k < N; ++k) at(k, 0) = at(k, N - 1) = at(0, k) = at(N - 1, k) = 0.0f;
    }

    // Loaded as a model would be: geometry, one record, the render state.
    if (eFAILURE(o.InitConstruct(1, static_cast<uint32_t>(vertices), static_cast<uint32_t>(indices))) ||
        eFAILURE(o.BeginConstruct())) {
        // The scratch heights are released on this failure too.
        std::free(y);
        return eFAILED;
    }
    uint32_t k = 0;
    for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t v = j * N + i;
            // Two triangles per cell, with rows of N: for N = 3, cell v = 0 gives 3, 1, 0 and 4,
            // 1, 3.
            const uint32_t t[6] = {v + N, v + 1, v, v + N + 1, v + 1, v + N};
            for (uint32_t x : t) o.SetIndex(k++, x);
        }
    }
    // Cell size c = extent / n and half the extent h, so x and z run from -extent/2 to extent/2;
    // the v coordinate is flipped along j.
    const double c = double(m->fExtent) / n, h = 0.5 * n * c;
    for (uint32_t j = 0; j < N; ++j) {
        for (uint32_t i = 0; i < N; ++i) {
            const VECTOR3D p{static_cast<float>(c * i - h), at(i, j), static_cast<float>(c * j - h)};
            const VECTOR2D uv = V2(double(i) / n * m->fUScale, (1.0 - double(j) / n) * m->fVScale);
            // Every vertex is white with all-ones specular, and its normal stays zero until
            // ComputeNormals below.
            o.SetVertex(i + N * j, p, 0xFFFFFFFFu, uv, kZero3, 0xFFFFFFFFu);
        }
    }
    std::free(y);
    // The record takes LoadedCull with CULL_CCW as the model's own mode.
    o.SetSubObjParsingEx(0, 0, static_cast<uint32_t>(vertices), 0, static_cast<uint32_t>(indices),
                         static_cast<uint32_t>(2 * n * n), PRIM_TRIANGLELIST, LoadedCull(o.m_dwFlags2, CULL_CCW),
                         eNO_VALUE);
    // Ends construction with the render state before the normal pass.
    o.EndConstruct(true);

    // Flat normals, then one normal per pair of opposite edge vertices and
    // one for the four corners, so tiles meet without a seam.
    o.BeginConstruct();
    o.ComputeNormals();
    CMaths3D* maths = si->m_pMaths3D;
    // Sums the normals of a group and writes the sum back to each member. The sum is normalised
    // through CMaths3D when the shared infos have one, and left at its length otherwise.
    auto share = [&](std::initializer_list<uint32_t> group) {
        VECTOR3D sum = kZero3;
        for (uint32_t v : group) {
            const VECTOR3D n = o.GetVertexNormal(v);
            sum = VECTOR3D{sum.x + n.x, sum.y + n.y, sum.z + n.z};
        }
        VECTOR3D unit = maths ? maths->_VECTOR3DNormalize(&sum) : sum;
        for (uint32_t v : group) o.SetVertexNormal(v, &unit);
    };
    const uint32_t last = N - 1;
    // Top and bottom edge pairs come first, then left and right. The corners, touched by both, are
    // set last from all four.
    for (uint32_t i = 0; i < N; ++i) share({i, i + N * last});
    for (uint32_t j = 0; j < N; ++j) share({N * j, last + N * j});
    share({0, last, N * last, last + N * last});
    o.EndConstruct(false);
    return eOK;
}

// A merged sub-object: the source's render flags as for built models, else
// the source's own cull mode.
uint32_t MergedCull(uint32_t renderFlags, uint32_t own) {
    return renderFlags & (RENDER_CULL_NONE | RENDER_CULL_CW | RENDER_CULL_CCW) ? BuiltCull(renderFlags) : own;
}

// Whether `objects` names `count` objects, none of them `self`.
bool ValidSources(C3DObject* self, C3DObject** objects, uint32_t count) {
    if (count && !objects) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!objects[i] || objects[i] == self) return false;
    return true;
}

// An object without an index buffer counts as having no indices.
uint32_t IndexCountOf(const C3DObject* o) { return o->m_pIndex ? o->m_pIndex->m_dwIndexCount : 0; }

// Positions go through the source's current matrix when both it and the maths exist; otherwise
// they are copied unchanged.
VECTOR3D Transformed(const C3DObject* source, CMaths3D* maths, const VECTOR3D& p) {
    if (!source->m_pCurrentMatrix || !maths) return p;
    return maths->_VECTOR3DTransformCoord(&p, source->m_pCurrentMatrix);
}

}  // namespace

// Null parameters fail. Otherwise they are cast to the struct of the chosen model without a check,
// so the caller must pass the matching one. The half sphere shares BuildSphere, and an unknown
// model fails.
eRESULT C3DObjectPrivate::ConstructFromModel(uint32_t model, void* parameters) {
    if (!parameters) return eFAILED;
    switch (model) {
        case MODEL_TYPE_SPHERE:
            return BuildSphere(*this, static_cast<MODEL_SPHERE*>(parameters), false);
        case MODEL_TYPE_DEMISPHERE:
            return BuildSphere(*this, static_cast<MODEL_SPHERE*>(parameters), true);
        case MODEL_TYPE_DISK:
            return BuildDisk(*this, static_cast<MODEL_DISK*>(parameters));
        case MODEL_TYPE_PLANE:
            return BuildPlane(*this, static_cast<MODEL_PLANE*>(parameters));
        case MODEL_TYPE_BOX:
            return BuildBox(*this, static_cast<MODEL_BOX*>(parameters));
        case MODEL_TYPE_ARROW:
            return BuildArrows(*this, static_cast<MODEL_ARROW*>(parameters));
        case MODEL_TYPE_FRUSTRUM:
            return BuildFrustum(*this, static_cast<MODEL_FRUSTRUM*>(parameters));
        case MODEL_TYPE_RANDOM_PLANE:
            return BuildRandomPlane(*this, static_cast<MODEL_RANDOM_PLANE*>(parameters));
        case MODEL_TYPE_CYLINDER:
            return BuildCylinder(*this, static_cast<MODEL_CYLINDER*>(parameters));
        case MODEL_TYPE_PARABOLA:
            return BuildParabola(*this, static_cast<MODEL_PARABOLA*>(parameters));
        default:
            return eFAILED;
    }
}

eRESULT C3DObjectPrivate::ConstructFromObjects(C3DObject** objects, uint32_t count) {
    // Checked before this object is emptied: a source missing, or this
    // object itself among them, would leave nothing to copy from.
    if (!ValidSources(this, objects, count)) return eFAILED;
    // Totals are summed in 64 bits and checked after each source, all before Unload, so a merge
    // that cannot fit leaves this object as it was.
    uint64_t subObjects = 0, vertices = 0, indices = 0;
    for (uint32_t s = 0; s < count; ++s) {
        subObjects += objects[s]->m_dwSubObjectCount;
        vertices += objects[s]->m_dwVertexCount;
        indices += IndexCountOf(objects[s]);
        if (subObjects > eOBJ_MAX_SUBOBJECTS || !Fits(vertices, indices)) return eFAILED;
    }
    if (eFAILURE(Unload())) return eFAILED;
    m_dwFlags &= ~kNormalBits;
    if (eFAILURE(InitConstruct(static_cast<uint32_t>(subObjects), static_cast<uint32_t>(vertices),
                               static_cast<uint32_t>(indices))))
        return eFAILED;
    BeginConstruct();

    CMaths3D* maths = m_pSharedInfos ? m_pSharedInfos->m_pMaths3D : nullptr;
    uint32_t indexBase = 0, vertexBase = 0;
    // Indices are copied unchanged: they count from their record's vertex start, which is shifted
    // below, so they need no offset.
    for (uint32_t s = 0; s < count; ++s) {
        C3DObject* source = objects[s];
        const uint32_t n = IndexCountOf(source);
        // The source is opened so that GetIndex answers; with it closed, the reads would give
        // eNO_VALUE.
        source->BeginConstruct();
        for (uint32_t k = 0; k < n; ++k) SetIndex(indexBase + k, source->GetIndex(k));
        source->EndConstruct(false);
        indexBase += n;
    }
    for (uint32_t s = 0; s < count; ++s) {
        C3DObject* source = objects[s];
        for (uint32_t v = 0; v < source->m_dwVertexCount; ++v) {
            VECTOR3D position = kZero3, normal = kZero3;
            VECTOR2D uv = kZero2;
            uint32_t color = 0, specular = 0;
            // GetVertex fills only what the source's class stores; the rest stays zero.
            source->GetVertex(v, &position, &color, &uv, &normal, &specular);
            // Positions are moved by the source's matrix; normals are copied as stored.
            SetVertex(vertexBase + v, Transformed(source, maths, position), color, uv, normal, specular);
        }
        vertexBase += source->m_dwVertexCount;
    }

    uint32_t subBase = 0;
    indexBase = vertexBase = 0;
    for (uint32_t s = 0; s < count; ++s) {
        C3DObject* source = objects[s];
        for (uint32_t sub = 0; sub < source->m_dwSubObjectCount; ++sub) {
            ATTRIBUT a{};
            source->GetSubObjParsing(sub, &a);
            // Record starts shift by the totals of the earlier sources. With two sources of 4
            // vertices and 6 indices each, the second's records gain 4 on the vertex start and 6
            // on the index start.
            const uint32_t target = subBase + sub;
            // The order names a record of the source: it moves with the
            // source's records, or the merged object would draw another's.
            SetSubObjParsingEx(target, a.dwVertexStart + vertexBase, a.dwVertexCount, a.dwIndexStart + indexBase,
                               a.dwIndexCount, a.dwPrimitiveCount, a.dwPrimitiveType,
                               MergedCull(source->m_dwFlags2, a.dwCullMode), a.dwOrder + subBase);
            // Materials are copied only when both objects keep them.
            if (m_pMaterials && source->m_pMaterials) m_pMaterials[target] = source->m_pMaterials[sub];
            for (uint32_t unit = 0; unit < 2; ++unit) {
                C3DTexture* texture = source->GetOneTexture(sub, unit);
                SetOneTexture(texture, target, unit);  // takes its own use
            }
        }
        subBase += source->m_dwSubObjectCount;
        vertexBase += source->m_dwVertexCount;
        indexBase += IndexCountOf(source);
    }
    EndConstruct(true);
    return eOK;
}

// Builds one line per vertex of every source, from the transformed position along the stored
// normal scaled by length. Position (1, 0, 0), normal (1, 0, 0) and length 0.1 give a tip at (1.1,
// 0, 0). Like the merge, it checks everything before Unload.
eRESULT C3DObjectPrivate::ConstructFromObjectsNormals(C3DObject** objects, uint32_t count, float length,
                                                      uint32_t color) {
    if (!ValidSources(this, objects, count)) return eFAILED;
    uint64_t total = 0;
    for (uint32_t s = 0; s < count; ++s) {
        total += objects[s]->m_dwVertexCount;
        // Each source vertex costs two vertices and two indices, so twice the running total is
        // checked.
        if (!Fits(2 * total, 2 * total)) return eFAILED;
    }
    if (eFAILURE(Unload())) return eFAILED;
    m_dwFlags &= ~kNormalBits;
    const uint32_t lines = static_cast<uint32_t>(total);
    if (eFAILURE(InitConstruct(1, 2 * lines, 2 * lines))) return eFAILED;
    BeginConstruct();
    // Indices 2k and 2k + 1 are the two ends of line k.
    SetIndexIncrementaly();

    CMaths3D* maths = m_pSharedInfos ? m_pSharedInfos->m_pMaths3D : nullptr;
    uint32_t line = 0;
    for (uint32_t s = 0; s < count; ++s) {
        C3DObject* source = objects[s];
        // Each source is opened around the reads and closed with EndConstruct(false).
        source->BeginConstruct();
        for (uint32_t v = 0; v < source->m_dwVertexCount; ++v, ++line) {
            const VECTOR3D p = Transformed(source, maths, source->GetVertexPosition(v));
            const VECTOR3D n = source->GetVertexNormal(v);
            const VECTOR3D tip{p.x + length * n.x, p.y + length * n.y, p.z + length * n.z};
            SetVertex(2 * line, p, color, kZero2, kZero3, 0);
            SetVertex(2 * line + 1, tip, color, kZero2, kZero3, 0);
        }
        source->EndConstruct(false);
    }
    // One record of lines, drawn unculled.
    SetSubObjParsingEx(0, 0, 2 * lines, 0, 2 * lines, lines, PRIM_LINELIST, CULL_NONE, eNO_VALUE);
    EndConstruct(true);
    return eOK;
}
