// Fuzz target: the opener's read path over arbitrary file bytes.
#include "CalibrationFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CalibrationFileContent content;
    if (ReadCalibrationFile(reinterpret_cast<const char*>(data), size, &content) == 0) {
        // What the opener relies on after a successful read.
        if (content.controller.type != 0 || content.auxiliary.type != 1 ||
            content.controller.points.size() != content.auxiliary.points.size() ||
            content.controller.points.size() > CALIBRATION_FILE_MAX_POINTS) {
            __builtin_trap();
        }
        for (size_t i = 0; i < content.controller.points.size(); ++i) {
            if (content.controller.points[i].id != static_cast<int32_t>(i + 1))
                __builtin_trap();
        }
    }
    return 0;
}
