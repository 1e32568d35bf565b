/*
 * velmarnrd: the serial driver. It opens a port to a network of brains and exchanges
 * Tavix and Nimbal I/O commands with them. Every operation returns 0 for success or a
 * status below.
 */
#ifndef VELMARNRD_H
#define VELMARNRD_H

#include <stdint.h>

#if defined(VELMARNRD_BUILDING)
#define VELMARNRD_API __attribute__((visibility("default")))
#else
#define VELMARNRD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Errors a brain reports in its answer: X(name, code, text). */
#define VELMARNRD_BRAIN_ERROR_LIST(X)                                                       \
    X(VELMARNRD_BRAIN_UNKNOWN_COMMAND, -1, "Brain error: unknown command")                  \
    X(VELMARNRD_BRAIN_BAD_VERIFICATION, -2,                                                 \
      "Brain error: the brain found a verification error in the command")                   \
    X(VELMARNRD_BRAIN_OVERRUN, -3, "Brain error: the command overran the brain's buffer")   \
    X(VELMARNRD_BRAIN_RESTARTED, -4, "Brain error: the brain has restarted and must be reset") \
    X(VELMARNRD_BRAIN_VALUE_OUT_OF_RANGE, -5, "Brain error: a value in the command is out of range") \
    X(VELMARNRD_BRAIN_NO_MODULE, -6, "Brain error: no I/O module at this position")         \
    X(VELMARNRD_BRAIN_NOT_SUPPORTED, -7,                                                    \
      "Brain error: the module at this position does not support the command")              \
    X(VELMARNRD_BRAIN_BUSY, -8, "Brain error: the brain is busy")

#define VELMARNRD_STATUS_ENUM(name, code, text) name = (code),
enum VelmarNrdBrainError { VELMARNRD_BRAIN_ERROR_LIST(VELMARNRD_STATUS_ENUM) };
#undef VELMARNRD_STATUS_ENUM

/* Opens the port of a TQ3 card at I/O address `ioPort`. timeOut is in seconds. */
VELMARNRD_API int16_t velmarNrdPortOpenTQ3(int32_t *hPort, int32_t ioPort, int32_t baud,
                                           float timeOut, int32_t retries, int32_t format,
                                           int32_t verify);
/* Opens COM port `comPort` (1, 2, ...). */
VELMARNRD_API int16_t velmarNrdPortOpenWinApi(int32_t *hPort, int32_t comPort, int32_t baud,
                                              float timeOut, int32_t retries, int32_t format,
                                              int32_t verify);
/* Closes a port; a handle of 0 or of a closed port is harmless. */
VELMARNRD_API int16_t velmarNrdPortClose(int32_t hPort);
/* positions: 16, modifiers: 2, info: 16 (sent, then overwritten by the answer). */
VELMARNRD_API int16_t SendTavix(int32_t hPort, int32_t address, int32_t command,
                                int32_t *positions, int32_t *modifiers, int32_t *info);
/* positions: 2, sendData: 16, receData: 16 (filled by the answer). */
VELMARNRD_API int16_t SendNIO(int32_t hPort, int32_t address, int32_t command,
                              int32_t *positions, int32_t *sendData, int32_t *receData);

#ifdef __cplusplus
}
#endif

#endif /* VELMARNRD_H */
