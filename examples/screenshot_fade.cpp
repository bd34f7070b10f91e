// A screen capture with the fade: every second (or at a tap) the world
// captures the frame on screen with CScreenshot and moves on to the next
// scene, and the captured frame fades out over it. CScreenshot loads its
// first image, blank.png, from the resource pack built with the examples
// (ekavros::asset pack create).
#include "engine/3d/3DEngine.h"
#include "engine/3d/3DObject.h"
#include "engine/3d/3DObjectModels.h"
#include "engine/3d/Maths3D.h"
#include "engine/3d/Screenshot.h"
#include "engine/world/TouchMessage.h"
#include "platform/Host.h"

// CScreenshot reads its settings from the application configuration: here
// the fade is gone 25 frame-factor units (5/6 s) after a capture.
const char kAppIni[] =
    "[TEXTURES]\r\n"
    "BLANK_TEXTURE_FILE_NAME = blank.png\r\n"
    "SCREENSHOT_FADE_RATIO_SPEED = 0.04\r\n";

class ScreenshotFadeWorld : public CWorld {
public:
    eRESULT Load(void* window, unsigned short width, unsigned short height, unsigned char colorDepth,
                 bool fullScreen, ORIENTATION orientation, bool desktop, uint32_t flags, char* text) override {
        if (CWorld::Load(window, width, height, colorDepth, fullScreen, orientation, desktop, flags, text) < 0)
            return eFAILED;
        m_pSharedInfos->m_dwClearColor = 0xFF283040u;
        LIGHT_BLOCK& light = m_pSharedInfos->m_Light[0];
        light.m_afPosition[0] = -1.0f, light.m_afPosition[1] = 1.0f, light.m_afPosition[2] = -1.0f;
        light.m_fDiffuse = 0.8f, light.m_fAmbient = 0.25f;

        screenshot_ = new CScreenshot(m_pSharedInfos);
        if (screenshot_->Load() < 0) return eFAILED;

        const uint32_t render = RENDER_STATEBLOCK | RENDER_LIGHT | RENDER_LIGHTING | RENDER_COLOR_MATERIAL |
                                RENDER_ZTEST | RENDER_ZWRITE | RENDER_CULL_NONE | RENDER_NO_TEXTURE;
        MODEL_SPHERE ball{0.9f, 32, 0xFFE04838u, 0};
        MODEL_BOX box{0.6f, 0.6f, 0.6f, 0, 0xFF40B060u, 0, 1, 1};
        MODEL_CYLINDER tube{0.8f, 0.5f, 1.6f, 0, 32, 0, 2, 0xFF4070E0u, 0, 1, 1};
        const struct {
            uint32_t type, flags;
            void* record;
        } shapes[kScenes] = {{MODEL_TYPE_SPHERE, OBJ_NORMAL, &ball},
                             {MODEL_TYPE_BOX, OBJ_NORMAL, &box},
                             {MODEL_TYPE_CYLINDER, OBJ_NORMAL | OBJ_COMPUTE_NORMALS_SMOOTH, &tube}};
        for (int i = 0; i < kScenes; ++i) {
            shapes_[i] = m_p3DEngine->Create3DObject(shapes[i].flags, render);
            if (!shapes_[i] || shapes_[i]->ConstructFromModel(shapes[i].type, shapes[i].record) < 0) return eFAILED;
        }
        return eOK;
    }

    eRESULT Unload() override {
        const eRESULT own = screenshot_ ? screenshot_->Unload() : eOK;
        delete screenshot_;
        screenshot_ = nullptr;
        const eRESULT base = CWorld::Unload();  // the device frees the shapes
        return own < 0 ? own : base;
    }

    eRESULT IncomingOSMessage(void* message) override {
        CWorld::IncomingOSMessage(message);
        if (static_cast<const TOUCH_MESSAGE*>(message)->type == eTOUCH_BEGAN) NextScene();
        return eOK;
    }

    eRESULT FrameMove() override {
        const float step = static_cast<float>(m_pSharedInfos->m_dFrameFactor);
        clock_ += step;
        turn_ += 0.04f * step;
        // The frame still on screen is the last one drawn: captured here,
        // before this frame's scene clears it.
        if (clock_ >= 30.0f) NextScene();
        screenshot_->FrameMove();
        return CWorld::FrameMove();
    }

    eRESULT Render() override {
        // Each scene's shape in its own place, so the fading one stands apart.
        C3DObject* shape = shapes_[scene_];
        const VECTOR3D angles = {0.5f, turn_, 0.0f}, at = {1.7f * (scene_ - 1), 0.0f, 7.0f};
        m_pMaths3D->_MATRIX3DRotation(&shape->m_matMatrix, &angles);
        m_pMaths3D->_MATRIX3DSetPosition(&shape->m_matMatrix, &at);
        if (shape->Render(eALL_SUBOBJECTS) < 0) return eFAILED;
        screenshot_->Render();  // the captured frame over the scene, with its fade
        return eOK;
    }

private:
    void NextScene() {
        screenshot_->TakeScreenShot(false, true, false, 0);
        scene_ = (scene_ + 1) % kScenes;
        clock_ = 0.0f;
    }

    static constexpr int kScenes = 3;
    CScreenshot* screenshot_ = nullptr;
    C3DObject* shapes_[kScenes] = {};
    int scene_ = 0;
    float clock_ = 0.0f, turn_ = 0.0f;
};

int main(int argc, char** argv) {
    platform::WorldSettings settings;
    settings.name = "screenshot_fade";
    settings.summary = "A screen capture fading out over the next scene (a tap moves on).";
    settings.appIni = kAppIni;
    settings.appIniSize = sizeof kAppIni;
    settings.bundleDir = EXAMPLES_BUNDLE;
    settings.packPath = "screenshot_fade.pak";
    settings.pictureFrame = 85;  // 12.5 frame-factor units after the first capture: half faded
    return platform::RunWorld<ScreenshotFadeWorld>(argc, argv, settings);
}
