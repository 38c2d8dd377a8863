/* Tessant: our stand-in for the camera maker's device-controller library.
 *
 * Only the entry points exist, so that TessantLoader can be linked and its
 * table checked; none of them does any device work. The real library's
 * arguments are unknown to us, so every stand-in takes none.
 */
#ifndef VM_TESSANT_H
#define VM_TESSANT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TESSANT_API __attribute__((visibility("default")))

/* What every function of this stand-in returns. Kept apart from the codes
 * the program tests for, so nobody mistakes it for a camera's answer. */
#define TESSANT_E_NOT_SUPPORTED ((int32_t)0x80A10001)

/* Every entry point, without its "Tessant_" prefix; several to a line, so
 * kept out of the formatter. */
/* clang-format off */
#define TESSANT_ENTRY_POINTS(X) \
    X(Initial) X(Release) X(GetVersionInfo) X(CreateDevice) X(DeleteDevice) \
    X(StopRequest) X(SetDeviceProperty) X(SetDevicePropertyEX) \
    X(OpenDeviceBlock) X(OpenDeviceLiteBlock) X(UpdateLocalConfigBlock) \
    X(UpdateRemoteConfigBlock) X(UpdateRemoteConfigBlockEX) \
    X(SendPTZCommandBlock) X(MoveCameraBlock) X(MoveCameraBlockEX) \
    X(UartWriteBlock) X(UartReadBlock) X(GetDIStatusBlock) X(GetDOStatusBlock) \
    X(SetDOStatusBlock) X(SendHttpCommandBlock) X(SendHttpCommandReadBlock) \
    X(ReadDataBlock) X(GetMotionDetectionInfoBlock) \
    X(SetMotionDetectionInfoBlock) X(GetPrivateMaskInfoBlock) \
    X(SetPrivateMaskInfoBlock) X(OpenDevice) X(UpdateLocalConfig) \
    X(UpdateRemoteConfig) X(UpdateRemoteConfigEX) X(SendPTZCommand) \
    X(MoveCamera) X(MoveCameraEX) X(UartWrite) X(UartRead) X(GetDIStatus) \
    X(GetDOStatus) X(SetDOStatus) X(SendHttpCommand) X(ReadData) \
    X(GetMotionDetectionInfo) X(SetMotionDetectionInfo) X(GetPrivateMaskInfo) \
    X(SetPrivateMaskInfo) X(FreeOperator) X(AbortProcess) X(SetRooKey) \
    X(GetValueByName) X(SetValueByName) X(GetNameList) \
    X(SendHttpCommandReadBlockEx) X(SetProxySetting) \
    X(SendJoystickPTCommandBlock) X(SendJoystickZoomCommandBlock) \
    X(SendJoystickPTCommand) X(SendJoystickZoomCommand) X(SetPTZType) \
    X(GetCGICommand)
/* clang-format on */

#define TESSANT_DECLARE(name) TESSANT_API int32_t Tessant_##name(void);
TESSANT_ENTRY_POINTS(TESSANT_DECLARE)
#undef TESSANT_DECLARE

#ifdef __cplusplus
}
#endif

#endif
