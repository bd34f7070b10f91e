// The stencil shadow with a moving light: a ball floats over a floor and
// light 1 circles above them, so the ball's shadow sweeps round the floor.
#include <cfloat>
#include <cmath>

#include "engine/3d/3DEngine.h"
#include "engine/3d/3DObject.h"
#include "engine/3d/3DObjectModels.h"
#include "engine/3d/3DStencilShadow.h"
#include "engine/3d/Maths3D.h"
#include "platform/Host.h"

class StencilShadowWorld : public CWorld {
public:
    eRESULT Load(void* window, unsigned short width, unsigned short height, unsigned char colorDepth,
                 bool fullScreen, ORIENTATION orientation, bool desktop, uint32_t flags, char* text) override {
        if (CWorld::Load(window, width, height, colorDepth, fullScreen, orientation, desktop, flags, text) < 0)
            return eFAILED;
        SHARED_INFOS* s = m_pSharedInfos;
        s->m_dwClearColor = 0xFF1C2230u;
        // The shadows are off in the compiled-in configuration; they need the
        // switch and a stencil buffer (the host's framebuffer has one).
        s->m_bStencilShadow = 1;
        if (m_p3DEngine->StencilShadowCompatible() < 0) return eFAILED;
        LIGHT_BLOCK& light = s->m_Light[0];
        light.m_fDiffuse = 0.8f, light.m_fAmbient = 0.25f, light.m_fSpecular = 0.3f;

        // The camera 2.2 up, tilted down onto the floor.
        const VECTOR3D down = {0.2f, 0.0f, 0.0f}, eye = {0.0f, 2.2f, 0.0f};
        m_pMaths3D->_MATRIX3DRotation(&s->m_matViewInverse, &down);
        m_pMaths3D->_MATRIX3DSetPosition(&s->m_matViewInverse, &eye);

        const uint32_t render = RENDER_STATEBLOCK | RENDER_LIGHT | RENDER_LIGHTING | RENDER_COLOR_MATERIAL |
                                RENDER_ZTEST | RENDER_ZWRITE | RENDER_NO_TEXTURE;
        MODEL_PLANE plane{12.0f, 12.0f, 8, 8, 2, 0xFFD8D0C0u, 0, 1, 1};
        floor_ = m_p3DEngine->Create3DObject(OBJ_NORMAL, render);
        if (!floor_ || floor_->ConstructFromModel(MODEL_TYPE_PLANE, &plane) < 0) return eFAILED;
        const VECTOR3D floorAt = {0.0f, 0.0f, 9.0f};
        m_pMaths3D->_MATRIX3DSetPosition(&floor_->m_matMatrix, &floorAt);

        MODEL_SPHERE sphere{0.8f, 32, 0xFFE07040u, 0xFFFFFFFFu};
        ball_ = m_p3DEngine->Create3DObject(OBJ_NORMAL, render);
        if (!ball_ || ball_->ConstructFromModel(MODEL_TYPE_SPHERE, &sphere) < 0) return eFAILED;
        const VECTOR3D ballAt = {0.0f, 1.0f, 9.0f};
        m_pMaths3D->_MATRIX3DSetPosition(&ball_->m_matMatrix, &ballAt);

        // One caster; shadowed pixels keep 0x70/255 of their light. Casters
        // are drawn as triangle lists or fans (the sphere is one list).
        shadow_ = m_p3DEngine->CreateStencilShadow(1, 0x70000000u);
        const VECTOR3D upper = {FLT_MAX, FLT_MAX, FLT_MAX}, lower = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        if (!shadow_ || shadow_->AddObject(0, ball_, &ball_->m_matMatrix, upper, lower) < 0) return eFAILED;
        return eOK;
    }

    // Light 1 is directional: its position is the way towards it, and the
    // volume is pushed ten times that far from the ball, well past the floor.
    eRESULT FrameMove() override {
        turn_ += 0.03f * static_cast<float>(m_pSharedInfos->m_dFrameFactor);
        float* light = m_pSharedInfos->m_Light[0].m_afPosition;
        light[0] = 80.0f * std::cos(turn_), light[1] = 55.0f, light[2] = 80.0f * std::sin(turn_);
        return CWorld::FrameMove();
    }

    // The shadow darkens what is drawn before it, so the ball comes after:
    // its own unlit half stays smooth instead of darkened along its facets.
    eRESULT Render() override {
        if (floor_->Render(eALL_SUBOBJECTS) < 0 || shadow_->FrameMove(0) < 0 || shadow_->Render(0) < 0)
            return eFAILED;
        return ball_->Render(eALL_SUBOBJECTS);
    }

private:
    C3DObject* floor_ = nullptr;
    C3DObject* ball_ = nullptr;
    C3DStencilShadow* shadow_ = nullptr;
    float turn_ = -3.3f;  // light 1 starts on the left, a little in front
};

int main(int argc, char** argv) {
    platform::WorldSettings settings;
    settings.name = "stencil_shadow";
    settings.summary = "A ball's stencil shadow from a light that circles above it.";
    return platform::RunWorld<StencilShadowWorld>(argc, argv, settings);
}
