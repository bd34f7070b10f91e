/*
 * Sets up an engine shared record and OpenGL ES device for one fixed-size target and holds one
 * model, either loaded from a raw model or built in place by the caller. The model's bounding box
 * is measured once. From that measurement, Frame places the camera, the model's rotation and, when
 * shadows are on, the floor and the light. Frame runs again after Measure, SetView, MoveLight,
 * Resize and EnableShadow, so the shared matrices stay in step with those settings. Draw renders
 * floor, model, then the stencil shadow, and ReadRgba with WriteRgbPng turns the target into a
 * PNG. Load must come before every other call, and Unload hands everything back to the device
 * before freeing it.
 */
#include "ModelScene.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <GLES/gl.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/3d/3DObject.h"
#include "engine/3d/3DObjectModels.h"
#include "engine/3d/3DObjectRaw.h"
#include "engine/3d/3DStencilShadow.h"
#include "engine/3d/Camera.h"
#include "engine/3d/Maths3D.h"
#include "engine/3d/gles/3DEngineGLES.h"
#include "engine/utils/DefaultConfig.h"
#include "engine/utils/UtilsParameters.h"
#include "engine/world/SharedInfos.h"
#include "platform/Files.h"
#include "TraceCapture.h"

namespace scene {
namespace {

namespace fs = std::filesystem;

constexpr float kPi = 3.14159265358979f;

// Row vectors: p' = p * (a * b) applies a first.
MATRIX3D Multiply(const MATRIX3D& a, const MATRIX3D& b) {
    MATRIX3D out{};
    const float* x = a.Data();
    const float* y = b.Data();
    float* o = out.Data();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            // Row r of a against column c of b, both read row-major from Data(): element (r, k) of
            // a is x[r * 4 + k].
            for (int k = 0; k < 4; ++k) sum += x[r * 4 + k] * y[k * 4 + c];
            o[r * 4 + c] = sum;
        }
    return out;
}

MATRIX3D Identity() {
    MATRIX3D m{};
    // m0, m5, m10 and m15 form the diagonal in this layout; Frame puts translations in m12..m14,
    // the last row under row vectors.
    m.m0 = m.m5 = m.m10 = m.m15 = 1.0f;
    return m;
}

// True at the first vector with any non-zero component; with n of 0 it is false, so a model with
// no vertices counts as having no normals.
bool AnyNonZero(const VECTOR3D* v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (v[i].x != 0 || v[i].y != 0 || v[i].z != 0) return true;
    return false;
}

// Reads normals back from the built object, which may have computed them itself; callers treat an
// all-zero result as an object to draw unlit.
bool ObjectHasNormals(C3DObject& o) {
    for (uint32_t i = 0; i < o.m_dwVertexCount; ++i) {
        const VECTOR3D n = o.GetVertexNormal(i);
        if (n.x != 0 || n.y != 0 || n.z != 0) return true;
    }
    return false;
}

// Why the engine would draw nothing of a record of `m` (it skips such
// records without a word), or "".
std::string UndrawableRecord(const RAW_MODEL& m) {
    for (uint32_t j = 0; j < m.m_dwSubObjectCount; ++j) {
        const ATTRIBUT& r = m.m_pAttributes[j];
        const uint64_t n = r.dwPrimitiveCount;
        uint64_t count = 0;
        // Indices a record consumes by primitive type: 4 triangles take 12 as a list and 6 as a
        // strip or fan, and 4 lines take 5 as a strip.
        switch (r.dwPrimitiveType) {
            case PRIM_TRIANGLESTRIP: case PRIM_TRIANGLEFAN: count = n + 2; break;
            case PRIM_TRIANGLELIST: count = 3 * n; break;
            case PRIM_LINELIST: count = 2 * n; break;
            case PRIM_LINESTRIP: count = n + 1; break;
            case PRIM_POINTLIST: count = n; break;
            default:
                return "sub-object " + std::to_string(j) + " has primitive type " + std::to_string(r.dwPrimitiveType) +
                       ", which the engine does not draw";
        }
        // An empty record is checked only for its type; counts and sums are computed in 64 bits.
        if (n == 0) continue;
        const std::string sub = "sub-object " + std::to_string(j);
        // Every index the record reads must lie inside the index array: start 10 with count 6
        // needs at least 16 indices.
        if (r.dwIndexStart + count > m.m_dwIndexCount)
            return sub + " draws indices " + std::to_string(r.dwIndexStart) + ".." +
                   std::to_string(r.dwIndexStart + count - 1) + " of " + std::to_string(m.m_dwIndexCount);
        for (uint64_t k = r.dwIndexStart; k < r.dwIndexStart + count; ++k) {
            // Indices are relative to the record's vertex start, so the vertex actually named is
            // start plus index, checked against the vertex count.
            const uint64_t vertex = uint64_t{r.dwVertexStart} + m.m_pdwIndices[k];
            if (vertex >= m.m_dwVertexCount)
                return sub + ": index " + std::to_string(k) + " names vertex " + std::to_string(vertex) + " of " +
                       std::to_string(m.m_dwVertexCount);
        }
    }
    return std::string();
}

// The name under which `name` (which may hold folders) is found beside the
// model when only its letter case differs from a regular file's there, or ""
// when the name is there as it is or has no such twin. Of several twins the
// first by byte order is taken, so the choice does not depend on the folder's
// order.
std::string TwinByCase(const std::string& texturePath, const std::string& name) {
    struct stat st;
    // If the path exists, or stat fails for a reason other than a missing entry, no twin is
    // searched for.
    if (stat((texturePath + name).c_str(), &st) == 0 || errno != ENOENT) return std::string();
    const size_t slash = name.rfind('/');
    // Split at the last slash: for "maps/Wood.PNG" the folder is "maps/" and the file "Wood.PNG";
    // only the last part is matched without regard to case, and the folders must match exactly.
    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string file = name.substr(folder.size());
    const std::string where = texturePath + folder;
    std::error_code ec;
    std::string best;
    // An unreadable folder or an iteration error ends the scan with what was found so far; an
    // empty path with no folder scans the current directory.
    for (fs::directory_iterator it(where.empty() ? "." : where, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string candidate = it->path().filename().string();
        if (candidate.size() != file.size() || strcasecmp(candidate.c_str(), file.c_str()) != 0) continue;
        std::error_code typeError;
        // Entries whose type cannot be read, and entries that are not regular files, are skipped.
        if (!it->is_regular_file(typeError)) continue;
        if (best.empty() || candidate < best) best = candidate;
    }
    return best.empty() ? std::string() : folder + best;
}

}  // namespace

ModelScene::ModelScene() = default;

ModelScene::~ModelScene() { Unload(); }

bool ModelScene::Load(int width, int height, std::string* error) {
    // Any earlier device and record are released first, so Load may be called again.
    Unload();
    // Both sizes are stored in 16-bit fields below; the 8192 bound keeps them in range.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        *error = "size out of range";
        return false;
    }
    width_ = width;
    height_ = height;
    infos_ = std::make_unique<SHARED_INFOS>();
    SHARED_INFOS* si = infos_.get();
    si->m_pMaths3D = new CMaths3D;
    si->m_fScaleX = si->m_fScaleY = si->m_fScaleZ = 1.0f;
    si->m_wWidth = si->m_wWidthInit = static_cast<uint16_t>(width);
    si->m_wHeight = si->m_wHeightInit = static_cast<uint16_t>(height);
    si->m_Orientation = ORIENTATION_PORTRAIT;
    si->m_dwTextureNameSkip = 0xFFFFFFFFu;
    si->m_bDepthBuffer = si->m_bDepthBufferCfg = 1;
    si->m_bLighting = si->m_bLightingCfg = 1;
    si->m_dwClearColor = kClearColor;

    // The camera settings of the compiled-in engine configuration.
    CUtilsParametersStatic ini(g_szEngineIni, g_dwEngineIniSize);
    si->m_fNearScreen = ini.ReadFloat("CAMERA", "VIEW_NEAR_DISTANCE_SCREEN", -1000.0f);
    si->m_fFarScreen = ini.ReadFloat("CAMERA", "VIEW_FAR_DISTANCE_SCREEN", 1000.0f);
    si->m_fFieldOfView = ini.ReadFloat("CAMERA", "VIEW_DEG_FIELD", 45.0f);
    // Every matrix starts as identity; Frame later writes the view and its inverse.
    for (MATRIX3D* m : {&si->m_matProjection, &si->m_matProjectionScreen, &si->m_matView, &si->m_matViewInverse,
                        &si->m_matWorld})
        *m = Identity();

    // Light 1: directional, from above left and in front (the camera looks
    // along +z); light 2 stays off.
    LIGHT_BLOCK& light = si->m_Light[0];
    light.m_bEnable = light.m_bEnableCfg = 1;
    light.m_dwType = 0;
    light.m_afPosition[0] = -0.55f;
    light.m_afPosition[1] = 0.75f;
    light.m_afPosition[2] = -1.0f;
    light.m_fDiffuse = 0.7f;
    light.m_fSpecular = 0.25f;
    light.m_fAmbient = 0.18f;

    device_ = std::make_unique<C3DEngineGLES>();
    // A failed device load, or one without a camera, is undone through Unload while loaded_ is
    // still false, so the device's own Unload is not called.
    if (device_->Load(si, nullptr) < 0 || !device_->m_pCamera) {
        *error = "the OpenGL ES device did not load";
        Unload();
        return false;
    }
    // Set before Resize, because Resize and Frame return early without it.
    loaded_ = true;
    device_->PointSpriteInit();
    Resize(width, height);
    return true;
}

void ModelScene::Unload() {
    if (device_) {
        // The shadow goes first, since it was given the object, then the floor and the object, all
        // before the device is unloaded and freed.
        if (shadow_) device_->DeleteStencilShadow(shadow_);
        shadow_ = nullptr;
        if (floor_) device_->Delete3DObject(floor_);
        floor_ = nullptr;
        if (object_) device_->Delete3DObject(object_);
        object_ = nullptr;
        if (loaded_) device_->Unload();
        device_.reset();
    }
    loaded_ = false;
    if (infos_) {
        // The maths object Load made with new is deleted here, before the record that points to
        // it.
        delete infos_->m_pMaths3D;
        infos_.reset();
    }
}

uint32_t ModelScene::RenderFlags(bool lit, bool textured) const {
    // Culling off: imported models wind either way and open shapes show
    // their inside.
    uint32_t flags = RENDER_STATEBLOCK | RENDER_ZTEST | RENDER_ZWRITE | RENDER_COLOR_MATERIAL | RENDER_CULL_NONE;
    if (lit) flags |= RENDER_LIGHT | RENDER_LIGHTING;
    // Exactly one of the two texture flags is set.
    flags |= textured ? RENDER_TEXTURE1 : RENDER_NO_TEXTURE;
    return flags;
}

bool ModelScene::SetModelFromRaw(C3DObjectRaw* raw, const char* texturePath, std::string* error,
                                 std::vector<std::string>* warnings) {
    if (!loaded_ || !raw || !raw->m_pModel) {
        *error = "no model";
        return false;
    }
    // The previous model is deleted first; on any failure below, the scene is left without a
    // model.
    if (object_) device_->Delete3DObject(object_);
    object_ = nullptr;
    bothSidesLit_ = false;
    RAW_MODEL* m = raw->m_pModel;
    // Checked before anything in the raw model is changed, so a refused model is returned as it
    // came.
    const std::string unfit = UndrawableRecord(*m);
    if (!unfit.empty()) {
        *error = unfit;
        return false;
    }
    const std::string folder = texturePath ? texturePath : "";
    bool coloured = false, textured = false;
    // Colours count as present if any vertex has a non-zero one; otherwise every colour in the
    // caller's raw model is overwritten with opaque white.
    for (uint32_t i = 0; i < m->m_dwVertexCount && !coloured; ++i) coloured = m->m_pdwColors[i] != 0;
    // A model without colours shows the light's own material.
    if (!coloured) std::fill(m->m_pdwColors, m->m_pdwColors + m->m_dwVertexCount, 0xFFFFFFFFu);
    std::map<std::string, std::string> twins;  // one look-up and one warning a name
    for (uint32_t j = 0; j < m->m_dwSubObjectCount; ++j) {
        char* name = m->m_pszTextureNames[j];
        // An empty name means that sub-object has no texture.
        if (!name[0]) continue;
        textured = true;
        auto found = twins.find(name);
        if (found == twins.end()) {
            found = twins.emplace(name, TwinByCase(folder, name)).first;
            if (!found->second.empty())
                warnings->push_back(std::string("texture ") + name + " not found; using " + folder + found->second +
                                    ", whose name differs only in letter case");
        }
        // The same length: it fits where the name was.
        if (!found->second.empty()) std::memcpy(name, found->second.c_str(), found->second.size() + 1);
    }
    // A model whose every normal is zero has normals computed by the object; those follow the
    // winding, which is why two-sided lighting is switched on below.
    const bool hasNormals = AnyNonZero(m->m_pvNormals, m->m_dwVertexCount);

    object_ = device_->Create3DObject(OBJ_NORMAL | (hasNormals ? 0u : OBJ_COMPUTE_NORMALS),
                                      RenderFlags(true, textured));
    if (!object_) {
        *error = "the device made no object";
        return false;
    }
    // Cleared so that, after a failed load, the code tells a missing texture apart from other
    // failures.
    infos_->m_dwErrorCode = 0;
    if (object_->LoadFromRaw(raw, nullptr, nullptr, folder.c_str()) < 0) {
        // A texture failure with vertices loaded still gives a usable object, which is kept with a
        // warning naming the texture; any other failure, or no vertices, deletes it.
        if (infos_->m_dwErrorCode != e3D_ERROR_TEXTURE || object_->m_dwVertexCount == 0) {
            *error = "the engine could not build an object from the model";
            device_->Delete3DObject(object_);
            object_ = nullptr;
            return false;
        }
        warnings->push_back(std::string("texture ") + infos_->m_szErrorText + " could not be loaded; drawn without it");
    }
    // Normals made from the winding point whichever way the model happens
    // to be wound: both sides are lit. Lines and points get none from their
    // faces and are drawn in their own colours.
    bothSidesLit_ = !hasNormals;
    // The check reads the built object rather than the raw arrays, since computed normals exist
    // only there.
    if (!hasNormals && !ObjectHasNormals(*object_)) object_->m_dwFlags2 = RenderFlags(false, textured);
    Measure();
    return true;
}

// Deletes any existing model and returns the new one for the caller to fill; FinishBuilt must
// follow before it is framed. Returns null before Load or when the device makes no object.
C3DObject* ModelScene::NewObjectToBuild(uint32_t objectFlags) {
    if (!loaded_) return nullptr;
    if (object_) device_->Delete3DObject(object_);
    object_ = device_->Create3DObject(objectFlags, RenderFlags(true, false));
    bothSidesLit_ = false;
    return object_;
}

bool ModelScene::FinishBuilt(std::string* error) {
    if (!object_ || object_->m_dwVertexCount == 0) {
        *error = "nothing was built";
        return false;
    }
    // Lines and fans without normals are drawn in their own colours.
    object_->m_dwFlags2 = RenderFlags(ObjectHasNormals(*object_), false);
    Measure();
    return true;
}

bool ModelScene::EnableShadow(std::string* error) {
    if (!loaded_ || !object_) {
        *error = "no model to cast a shadow";
        return false;
    }
    // A second call changes nothing.
    if (shadow_) return true;
    infos_->m_bStencilShadow = infos_->m_bStencilShadowCfg = 1;
    if (device_->StencilShadowCompatible() < 0) {
        *error = "the drawable has no stencil buffer for shadows";
        return false;
    }
    // Wide enough to catch a long shadow; placed by Frame, under the model.
    const float size = 3.0f * radius_;
    floor_ = device_->Create3DObject(OBJ_NORMAL, RenderFlags(true, false));
    MODEL_PLANE plane{size, size, 16, 16, 2, 0xFFC8C8C8u, 0, 1, 1};
    if (!floor_ || floor_->ConstructFromModel(MODEL_TYPE_PLANE, &plane) < 0) {
        *error = "the floor could not be built";
        return false;
    }
    // Shadowed pixels keep 96/255 of their light.
    shadow_ = device_->CreateStencilShadow(1, 0x60000000u);
    // The widest possible bounds are passed for the shadowed object.
    const VECTOR3D upper{FLT_MAX, FLT_MAX, FLT_MAX}, lower{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    if (!shadow_ || shadow_->AddObject(0, object_, &object_->m_matMatrix, upper, lower) < 0) {
        *error = "the device made no stencil shadow";
        return false;
    }
    // Places the floor and the light now that both exist.
    Frame();
    return true;
}

void ModelScene::MoveLight(float azimuthDegrees, float elevationDegrees) {
    // fmod keeps the sign, so -400 gives -40 and 400 gives 40; an elevation of 95 becomes 89 and 0
    // becomes 10.
    lightAzimuth_ = std::fmod(azimuthDegrees, 360.0f);
    lightElevation_ = std::max(10.0f, std::min(89.0f, elevationDegrees));
    Frame();
}

void ModelScene::SetView(float yawDegrees, float pitchDegrees, float zoom) {
    yaw_ = yawDegrees;
    pitch_ = pitchDegrees;
    // A zoom at or below 0.01, or NaN, is raised to 0.01 so the framing distance stays positive.
    zoom_ = zoom > 0.01f ? zoom : 0.01f;
    Frame();
}

void ModelScene::Resize(int width, int height) {
    // Ignored before Load or for sizes that are not positive.
    if (!loaded_ || width <= 0 || height <= 0) return;
    width_ = width;
    height_ = height;
    infos_->m_wWidth = infos_->m_wWidthInit = static_cast<uint16_t>(width);
    infos_->m_wHeight = infos_->m_wHeightInit = static_cast<uint16_t>(height);
    device_->m_pCamera->InitViewport(0, 0, width, height);
    Frame();
}

void ModelScene::Measure() {
    if (object_) {
        VECTOR3D lo, hi;
        object_->GetExtrema(&lo, &hi, false);
        // When any lower bound exceeds its upper one, the centre, radius and floor keep their
        // earlier values.
        if (lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z) {
            centre_ = VECTOR3D{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
            const float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
            // Half the box diagonal: a 2 by 2 by 1 box gives sqrt(9) / 2 = 1.5.
            radius_ = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
            // Negative half the height for a model standing on its base: y from 0 to 4 gives a
            // centre of 2 and -2 here.
            floorY_ = lo.y - centre_.y;
        }
        // A zero, tiny, NaN or infinite radius falls back to 1, so framing divides by a usable
        // value.
        if (!(radius_ > 1e-6f) || !std::isfinite(radius_)) radius_ = 1.0f;
    }
    Frame();
}

void ModelScene::Frame() {
    if (!loaded_) return;
    // The bounding sphere just fits the narrower of the two fields of view.
    SHARED_INFOS* si = infos_.get();
    const float vertical = si->m_fFieldOfView * kPi / 180.0f / 2.0f;
    const float aspect = static_cast<float>(width_) / static_cast<float>(height_);
    // Half the horizontal angle from the aspect: at 45 degrees and 2:1, tan(22.5°) ≈ 0.414 doubles
    // to 0.828 and atan gives about 39.6°, so the vertical half-angle is the narrower one.
    const float horizontal = std::atan(std::tan(vertical) * aspect);
    const float half = std::min(vertical, horizontal);
    // Distance at which the sphere touches the narrower half-angle, with a 4% margin: radius 1 at
    // 22.5° gives 1 / 0.383 ≈ 2.61, times 1.04 ≈ 2.72.
    const float distance = radius_ / std::sin(half) * 1.04f * zoom_;
    // Near and far enclose the sphere with half a radius to spare (2.72 and radius 1 give 1.22 and
    // 4.22); near never drops below 0.2% of the distance once zoom brings the camera within 1.5
    // radii.
    si->m_fNear = std::max(distance - 1.5f * radius_, distance * 0.002f);
    si->m_fFar = distance + 1.5f * radius_;
    device_->m_pCamera->InitProjMatrix();

    // The camera at (0, 0, -distance) looking along +z.
    MATRIX3D view = Identity();
    // Under row vectors a translation of +distance along z moves the world as a camera at
    // -distance would; the inverse is the negated translation.
    view.m14 = distance;
    si->m_matView = view;
    MATRIX3D inverse = Identity();
    inverse.m14 = -distance;
    si->m_matViewInverse = inverse;

    // Without a model only the camera is placed.
    if (!object_) return;
    MATRIX3D move = Identity();
    // The box centre is moved to the origin, then the model is turned by yaw about y and then by
    // pitch about x, with pitch negated.
    move.m12 = -centre_.x, move.m13 = -centre_.y, move.m14 = -centre_.z;
    const float a = yaw_ * kPi / 180.0f, b = -pitch_ * kPi / 180.0f;
    MATRIX3D yaw = Identity();
    yaw.m0 = std::cos(a), yaw.m2 = -std::sin(a), yaw.m8 = std::sin(a), yaw.m10 = std::cos(a);
    MATRIX3D pitch = Identity();
    pitch.m5 = std::cos(b), pitch.m6 = std::sin(b), pitch.m9 = -std::sin(b), pitch.m10 = std::cos(b);
    const MATRIX3D turn = Multiply(yaw, pitch);
    object_->m_matMatrix = Multiply(move, turn);
    if (!shadow_) return;

    // The floor just under the model, turned with it; the light turns with
    // both.
    const float size = 3.0f * radius_;
    MATRIX3D floor = Identity();
    // floorY_ is measured from the centre, which matches the model after it is moved; the extra
    // 0.2% of size keeps the base from sharing depth with the floor, so a size of 6 lowers the
    // floor by 0.012.
    floor.m13 = floorY_ - 0.002f * size;
    floor_->m_matMatrix = Multiply(floor, turn);
    const float az = lightAzimuth_ * kPi / 180.0f, el = lightElevation_ * kPi / 180.0f;
    // Direction toward the light: elevation 90 points straight up, and the defaults of -40 and 60
    // give negative x, positive y and negative z, toward the camera.
    const VECTOR3D d{std::cos(el) * std::sin(az), std::sin(el), -std::cos(el) * std::cos(az)};
    const float* t = turn.Data();
    // Row vectors: the direction times the rotation part of `turn`, far
    // enough that the volume's extrusion passes the floor.
    const float far = 100.0f * size;
    LIGHT_BLOCK& light = si->m_Light[0];
    light.m_dwType = 0;
    // Only the upper 3x3 of turn is used, so the light turns with the model but is not shifted by
    // it.
    light.m_afPosition[0] = far * (d.x * t[0] + d.y * t[4] + d.z * t[8]);
    light.m_afPosition[1] = far * (d.x * t[1] + d.y * t[5] + d.z * t[9]);
    light.m_afPosition[2] = far * (d.x * t[2] + d.y * t[6] + d.z * t[10]);
}

bool ModelScene::Draw(std::string* error) {
    if (!loaded_) {
        if (error) *error = "no device";
        return false;
    }
    // A trace is captured only when the caller asks for a reason.
    std::unique_ptr<TraceCapture> trace(error ? new TraceCapture : nullptr);
    device_->BeginScene();
    // The floor is drawn first so the shadow pass can darken it; a failed pass clears ok while the
    // later passes still run.
    bool ok = !floor_ || floor_->Render(eALL_SUBOBJECTS) >= 0;
    if (object_) {
        // Two-sided lighting is set for this object alone and reset afterwards, so the floor and
        // later frames are lit on one side.
        if (bothSidesLit_) glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 1.0f);
        ok = object_->Render(eALL_SUBOBJECTS) >= 0 && ok;
        if (bothSidesLit_) glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
    }
    // The shadow darkens what is already drawn.
    if (shadow_) ok = shadow_->FrameMove(0) >= 0 && shadow_->Render(0) >= 0 && ok;
    device_->EndScene();
    // The captured trace is printed to stderr only on success; on failure, error gets the captured
    // reason or a general message.
    if (trace) {
        const std::string reason = trace->Stop();
        if (ok) std::fputs(trace->Text().c_str(), stderr);
        if (!ok) *error = reason.empty() ? "the engine refused to draw the model" : reason;
    }
    return ok;
}

std::vector<uint8_t> ModelScene::ReadRgba() const {
    const size_t row = static_cast<size_t>(width_) * 4;
    std::vector<uint8_t> bottomUp(row * height_), rgba(row * height_);
    // Alignment 1 keeps rows exactly width * 4 bytes with no padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    for (int y = 0; y < height_; ++y)
        std::memcpy(&rgba[row * y], &bottomUp[row * (height_ - 1 - y)], row);
    return rgba;
}

bool WriteRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                 std::string* error) {
    // Alpha is dropped by copying the first three bytes of each 4-byte pixel; rgba must hold at
    // least width * height * 4 bytes.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i)
        std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    // Encoding runs inside the atomic writer's callback on the open file; returning false with a
    // reason in why fails the whole write.
    return platform::WriteFileAtomically(
        path,
        [&](FILE* file, std::string* why) {
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            image.width = static_cast<png_uint_32>(width);
            image.height = static_cast<png_uint_32>(height);
            image.format = PNG_FORMAT_RGB;
            // With a row stride of 0, libpng takes rows as width * 3 bytes, top row first.
            const bool ok = png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) != 0;
            // Releases what libpng held for the image, whether encoding succeeded or not.
            png_image_free(&image);
            if (!ok) *why = "PNG encoding failed";
            return ok;
        },
        error);
}

}  // namespace scene
