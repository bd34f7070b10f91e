/*
 * Draws one stored shadow volume with OpenGL ES 1.1 and the stencil buffer. Load and Unload only
 * turn the base class result into eOK or eFAILED. RenderNormal and RenderScreen load the
 * perspective or the screen projection: through the camera when one was given, else from the
 * shared record's matrices, and nothing without either. Render uses both in turn: the scene
 * projection while the volume is counted into the stencil, then the screen projection for the
 * darkening quad.
 */
#include "engine/3d/gles/3DStencilShadowGLES.h"

#include <GLES/gl.h>

#include <algorithm>

#include "engine/3d/Camera.h"
#include "engine/world/SharedInfos.h"

C3DStencilShadowGLES::C3DStencilShadowGLES(SHARED_INFOS* infos, CCamera* camera)
    : C3DStencilShadow(infos), m_pCamera(camera) {}

C3DStencilShadowGLES::~C3DStencilShadowGLES() {}

eRESULT C3DStencilShadowGLES::Load(uint32_t count, uint32_t color) {
    return eFAILURE(C3DStencilShadow::Load(count, color)) ? eFAILED : eOK;
}

eRESULT C3DStencilShadowGLES::Unload() { return eFAILURE(C3DStencilShadow::Unload()) ? eFAILED : eOK; }

void C3DStencilShadowGLES::RenderNormal() {
    if (m_pCamera) {
        m_pCamera->RenderNormal();
    } else if (m_pSharedInfos) {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(m_pSharedInfos->m_matProjection.Data());
    }
}

void C3DStencilShadowGLES::RenderScreen() {
    if (m_pCamera) {
        m_pCamera->RenderScreen();
    } else if (m_pSharedInfos) {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(m_pSharedInfos->m_matProjectionScreen.Data());
    }
}

eRESULT C3DStencilShadowGLES::Render(uint32_t index) {
    if (!m_pObjects || index >= m_dwObjectCount || !m_pSharedInfos) return eFAILED;
    const SHADOW_OBJECT& r = m_pObjects[index];
    // A record without side triangles is not an error: it returns eOK and changes no GL state.
    if (!r.pSides || r.dwSideCount == 0) return eOK;

    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_TEXTURE_2D);
    RenderNormal();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();

    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);

    // The volume only touches the stencil buffer.
    glCullFace(GL_FRONT);
    glEnable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_STENCIL_TEST);
    // The stencil is cleared on every call, so marks never carry over from an earlier volume.
    glClear(GL_STENCIL_BUFFER_BIT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilFunc(GL_ALWAYS, 1, 0xFFFFFFFFu);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.0f, 0.0f, 0.0f, 0.0f);

    auto drawVolume = [&]() {
        glVertexPointer(3, GL_FLOAT, 0, r.pSides);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(r.dwSideCount));
        if (r.pCaps && r.dwCapCount) {
            glVertexPointer(3, GL_FLOAT, 0, r.pCaps);
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(r.dwCapCount));
        }
    };
    // Two passes over the same triangles flip the front face while GL_FRONT stays culled, so each
    // pass draws the opposite winding. Fragments that pass the depth test count up in the first
    // pass and down in the second.
    glFrontFace(GL_CCW);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    drawVolume();
    glFrontFace(GL_CW);
    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    drawVolume();

    // Darken what is left marked.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glStencilFunc(GL_NOTEQUAL, 0, 0xFFFFFFFFu);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glFrontFace(GL_CCW);

    RenderScreen();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The top byte of the colour sets the quad's opacity inversely: 0x40 gives 64/255 ≈ 0.25, so
    // the quad is drawn at alpha 0.75.
    const float alpha = static_cast<float>((m_dwShadowColor >> 24) & 0xFFu) / 255.0f;
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f - alpha);
    // A world turned to landscape keeps its portrait surface and turns the
    // screen projection, whose box is then h x w: a square of the longer side
    // covers the screen either way (the stencil test keeps it to the shadow).
    const GLfloat s = std::max(m_pSharedInfos->m_wWidth, m_pSharedInfos->m_wHeight);
    // Two triangles, (0,0)(s,0)(s,s) and (s,s)(0,s)(0,0), at z 0 under an identity model-view.
    const GLfloat quad[] = {0, 0, 0, s, 0, 0, s, s, 0, s, s, 0, 0, s, 0, 0, 0, 0};
    glVertexPointer(3, GL_FLOAT, 0, quad);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glPopMatrix();

    glEnable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);

    // Debugging display: the volume's edges.
    if (m_bShowConstruct) {
        RenderNormal();
        glMatrixMode(GL_MODELVIEW);
        glDisable(GL_LIGHT0);
        glDisable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
        glColor4f(255.0f, 255.0f, 255.0f, 255.0f);
        glVertexPointer(3, GL_FLOAT, 0, r.pSides);
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(r.dwSideCount));
    }

    // Pops the model-view pushed before the volume; both branches leave model-view as the current
    // mode.
    glPopMatrix();
    return eOK;
}
