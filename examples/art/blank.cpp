// Builds the screen-capture example's blank.png, the image CScreenshot loads
// into its texture before the first capture: 16 x 16 opaque white.
// usage: blank OUT.png
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Platform.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr, "usage: blank OUT.png\nWrites the examples' blank image.\n");
        return argc == 2 ? 0 : 2;
    }
    platform::Frame white;
    white.width = white.height = 16;
    white.rgba.assign(16 * 16 * 4, 0xFF);
    std::string error;
    if (!platform::WritePngFile(argv[1], white, &error)) return std::fprintf(stderr, "blank: %s\n", error.c_str()), 1;
    return 0;
}
