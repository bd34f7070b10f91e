// The 3DX model reader (all three layouts, chosen by the header's version
// word) from memory, a file and a pack entry.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/ModelFuzz.h"

namespace {

// V2 and V3 files may count far more vertices and indices than they hold
// (the rest stays zero), so twenty bytes can ask for the object limits'
// worth, about a gigabyte, which the reader rightly zero-fills and the checks
// then walk. The reader takes the same steps at any count, and the run's
// memory and time limits (run.sh) would stop at such inputs: they are left
// out past these counts.
constexpr uint32_t kMaxCountedVertices = 1u << 18;
constexpr uint32_t kMaxCountedIndices = 1u << 20;

bool WithinBudget(const uint8_t* data, size_t size) {
    if (size < sizeof(HEADER_3DX)) return true;
    HEADER_3DX h;  // read as the engine reads it: the header's bytes copied
    std::memcpy(&h, data, sizeof h);
    if (h.dwVersion != e3DX_VERSION_V2 && h.dwVersion != e3DX_VERSION_V3) return true;
    return h.dwVertexCount <= kMaxCountedVertices && h.dwIndexCount <= kMaxCountedIndices;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WithinBudget(data, size)) return 0;
    // The memory reader takes V2 and V3 only.
    fuzz::RunModelInput(data, size, "model.3dx", [](const uint8_t* bytes, size_t length) {
        return length < 16 || !(bytes[12] == e3DX_VERSION_V4 && bytes[13] == 0 && bytes[14] == 0 && bytes[15] == 0);
    });
    return 0;
}
