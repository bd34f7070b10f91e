// What the browser backend learns from the web context's presents.
#pragma once

#include <cstdint>

namespace platform {
namespace detail {

// Frames presented onto the canvas since the page started.
int64_t WebPresentCount();

}  // namespace detail
}  // namespace platform
