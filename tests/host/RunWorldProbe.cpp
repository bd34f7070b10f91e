// A world run by the host for the host's own tests: it clears to a
// half-transparent orange, counts its frames and touches, and says at the end
// what it saw (frames, touches, the bundle folder) on standard output.
#include <cstdio>

#include "engine/world/TouchMessage.h"
#include "platform/Host.h"

class ProbeWorld : public CWorld {
public:
    eRESULT Load(void* window, unsigned short width, unsigned short height, unsigned char colorDepth,
                 bool fullScreen, ORIENTATION orientation, bool desktop, uint32_t flags, char* text) override {
        if (CWorld::Load(window, width, height, colorDepth, fullScreen, orientation, desktop, flags, text) < 0)
            return eFAILED;
        m_pSharedInfos->m_dwClearColor = 0x80FF8000u;  // the framebuffer's alpha is not the picture's
        return eOK;
    }
    eRESULT Unload() override {
        std::printf("probe: frames %d, touches %d, bundle %s\n", frames_, touches_, platform::BundlePath().c_str());
        return CWorld::Unload();
    }
    eRESULT IncomingOSMessage(void* message) override {
        if (static_cast<const TOUCH_MESSAGE*>(message)->type == eTOUCH_BEGAN) ++touches_;
        return CWorld::IncomingOSMessage(message);
    }
    eRESULT Render() override {
        ++frames_;
        return eOK;
    }

private:
    int frames_ = 0;
    int touches_ = 0;
};

int main(int argc, char** argv) {
    platform::WorldSettings settings;
    settings.name = "probe";
    settings.summary = "The host's test world.";
    settings.pictureFrame = 3;
    return platform::RunWorld<ProbeWorld>(argc, argv, settings);
}
