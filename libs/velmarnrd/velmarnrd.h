/*
 * velmarnrd: the serial driver. It opens a port to a network of brains and exchanges
 * Tavix and Nimbal I/O commands with them. Every operation returns 0 for success or a
 * status below.
 *
 * Names. The operations that programs have always called keep their names and their
 * behaviour, since callers link against them and look them up by name at run time:
 * velmarNrdPortOpenTQ3, velmarNrdPortOpenWinApi, velmarNrdPortClose, SendTavix and SendNIO.
 * Every operation added since is prefixed velmarNrd and named for what it does
 * (velmarNrdPortOpenDevice, velmarNrdLastExchange, velmarNrdLastErrorMessage,
 * velmarNrdPortDevice, velmarNrdPortNames, velmarNrdPortRs485); macros and
 * enumerations are prefixed VELMARNRD_. No kept name changes and no operation goes away
 * within version 1 of the library.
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

/* The driver's own statuses: X(name, code, text). */
#define VELMARNRD_STATUS_LIST(X)                                                            \
    X(VELMARNRD_NO_SUCH_DEVICE, -20, "Driver: the port's device does not exist")            \
    X(VELMARNRD_DEVICE_BUSY, -21, "Driver: the port is in use by another program")          \
    X(VELMARNRD_NO_ACCESS, -22, "Driver: no permission to open the port's device")          \
    X(VELMARNRD_BAD_BAUD, -23, "Driver: unsupported baud rate")                             \
    X(VELMARNRD_BAD_FORMAT, -24, "Driver: unsupported message format code")                 \
    X(VELMARNRD_BAD_VERIFY, -25, "Driver: unsupported data verification code")              \
    X(VELMARNRD_BAD_HANDLE, -26, "Driver: the port handle is not open")                     \
    X(VELMARNRD_TIMEOUT, -27, "Time-out: no answer from the brain")                         \
    X(VELMARNRD_VERIFY_FAILED, -28, "Driver: the brain's answer failed verification")       \
    X(VELMARNRD_MALFORMED, -29, "Driver: the brain's answer is malformed")                  \
    X(VELMARNRD_WRONG_ADDRESS, -30, "Driver: the answer came from a brain at another address") \
    X(VELMARNRD_IO_ERROR, -31, "Driver: input/output error on the port")                    \
    X(VELMARNRD_NULL_ARGUMENT, -32, "Driver: a required pointer argument is null")          \
    X(VELMARNRD_BAD_TIMEOUT, -33, "Driver: the time-out must be above 0 and at most 3600 seconds") \
    X(VELMARNRD_BAD_RETRIES, -34, "Driver: the retry count must be from 0 to 100")          \
    X(VELMARNRD_NOT_A_SERIAL_PORT, -35, "Driver: the port's device is not a serial port")   \
    X(VELMARNRD_TOO_MANY_PORTS, -36, "Driver: too many ports are open")                     \
    X(VELMARNRD_NO_PORT_AT_ADDRESS, -37, "Driver: no serial port has this I/O address")     \
    X(VELMARNRD_BAD_PORT_NUMBER, -38, "Driver: COM port numbers start at 1")                \
    X(VELMARNRD_BAD_PORTS_FILE, -39, "Driver: a line of the ports file cannot be read")        \
    X(VELMARNRD_BAD_PORT_NAME, -40,                                                         \
      "Driver: a port's name is COM and a number, or TQ3 and a hexadecimal address")        \
    X(VELMARNRD_RS485_NOT_SUPPORTED, -41,                                                   \
      "Driver: the port's device does not support the RS-485 settings asked for")

/* The statuses a brain reports lie from VELMARNRD_BRAIN_ERROR_LOWEST to
 * VELMARNRD_BRAIN_ERROR_HIGHEST, each in the list above. */
#define VELMARNRD_BRAIN_ERROR_LOWEST (-8)
#define VELMARNRD_BRAIN_ERROR_HIGHEST (-1)

/* The message formats and data verifications that the open operations take. */
#define VELMARNRD_FORMAT_BINARY 1
#define VELMARNRD_FORMAT_ASCII 10
#define VELMARNRD_FORMAT_TAVIX 11
#define VELMARNRD_VERIFICATION_CHECKSUM256 4
#define VELMARNRD_VERIFICATION_CRC16 5

/* The limits of the open operations' settings: a time-out above 0 seconds and at most
 * VELMARNRD_MAX_TIMEOUT_SECONDS; from 0 to VELMARNRD_MAX_RETRIES retries. */
#define VELMARNRD_MAX_TIMEOUT_SECONDS 3600
#define VELMARNRD_MAX_RETRIES 100

#define VELMARNRD_STATUS_ENUM(name, code, text) name = (code),
enum VelmarNrdBrainError { VELMARNRD_BRAIN_ERROR_LIST(VELMARNRD_STATUS_ENUM) };
enum VelmarNrdStatus { VELMARNRD_STATUS_LIST(VELMARNRD_STATUS_ENUM) };
#undef VELMARNRD_STATUS_ENUM

/* Opens the port of a TQ3 card at I/O address `ioPort`. timeOut is in seconds. */
VELMARNRD_API int16_t velmarNrdPortOpenTQ3(int32_t *hPort, int32_t ioPort, int32_t baud,
                                           float timeOut, int32_t retries, int32_t format,
                                           int32_t verify);
/* Opens COM port `comPort` (1, 2, ...). */
VELMARNRD_API int16_t velmarNrdPortOpenWinApi(int32_t *hPort, int32_t comPort, int32_t baud,
                                              float timeOut, int32_t retries, int32_t format,
                                              int32_t verify);
/* Opens the serial device at path `device` (such as /dev/ttyUSB0) as a port. */
VELMARNRD_API int16_t velmarNrdPortOpenDevice(int32_t *hPort, const char *device, int32_t baud,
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

/* What the last send on port hPort took: the attempts it made (1 when the first one
 * ended it) and the round trip of the last of them in microseconds, from its command's
 * first byte written to its end. Either pointer may be null. 0 before any send too, with
 * 0 attempts. */
VELMARNRD_API int16_t velmarNrdLastExchange(int32_t hPort, int32_t *attempts, int64_t *roundTripUs);

/* Where the device of a port comes from. */
#define VELMARNRD_MAPPED_BY_VARIABLE 1   /* VELMAR_COM<n> or VELMAR_IO_<address> */
#define VELMARNRD_MAPPED_BY_PORTS_FILE 2 /* a line of the ports file */
#define VELMARNRD_MAPPED_BY_DEFAULT 3    /* /dev/ttyS<n-1>, or the kernel's port at the address */

/* Which device the open operations reach now for the port `portName`, named in any
 * spelling ("COM1", "com1", "TQ3 340", "TQ3:340"): *device is its path, *source one of
 * VELMARNRD_MAPPED_BY_ and *origin says where the mapping comes from (the variable's
 * name, "FILE line N", or what the default is). Returns 0, or:
 * VELMARNRD_NO_PORT_AT_ADDRESS: no serial port has a TQ3 card's address (*device is "",
 *   *source and *origin still say why);
 * VELMARNRD_BAD_PORTS_FILE: the ports file cannot be read (*device is "", *origin says
 *   which line and why);
 * VELMARNRD_BAD_PORT_NAME: no spelling reads the name (*device and *origin are "").
 * Each of device, source and origin may be null; the texts stay valid until this thread
 * calls velmarNrdPortDevice again. */
VELMARNRD_API int16_t velmarNrdPortDevice(const char *portName, const char **device, int32_t *source,
                                          const char **origin);

/* The names of the ports the driver knows: the ones the port settings forms offer, then
 * every other one that a variable or the ports file names; COM ports by number, then TQ3
 * cards by address, each name written the one way ("COM1", "TQ3 340") and followed by
 * "\n". VELMARNRD_BAD_PORTS_FILE when the ports file cannot be read: *names then leaves
 * its ports out. Valid until this thread calls velmarNrdPortNames again. */
VELMARNRD_API int16_t velmarNrdPortNames(const char **names);

/* What velmarNrdPortRs485 says of a device's RS-485 support. */
#define VELMARNRD_RS485_SUPPORT_UNKNOWN 0 /* the device cannot be opened to ask it */
#define VELMARNRD_RS485_SUPPORTED 1       /* it answers the kernel's RS-485 request (every UART
                                           * does; whether it takes the options, the open tells) */
#define VELMARNRD_RS485_UNSUPPORTED 2     /* it has no RS-485 mode (not a serial port, too) */
#define VELMARNRD_RS485_NOT_ASKED 3       /* the device was not opened to ask: the port has no
                                           * RS-485 options, or its path is no character device */

/* The RS-485 options that the ports file gives port `portName` (any spelling) and that the
 * open operations set: *options is "" when there are none (the open leaves the device's
 * mode as it is; so for a port a variable maps), else the options one way, blank-separated:
 * "rs485 rts-on-send delay-before-send=1" (delays of 0 left out). *support is one of
 * VELMARNRD_RS485_SUPPORT_UNKNOWN, VELMARNRD_RS485_SUPPORTED, VELMARNRD_RS485_UNSUPPORTED and
 * VELMARNRD_RS485_NOT_ASKED. Only a port with options whose device path is a character
 * device is asked: that device is opened (read-only, non-blocking, never as a controlling
 * terminal), asked for its RS-485 mode with TIOCGRS485 and closed, nothing set. Opening a
 * serial port raises its DTR and RTS lines, and the close drops them again when the port has
 * HUPCL set (the default): on a live line that can key a transmitter or reset a device, as
 * the open operations would. A port without options, or whose path is no character device,
 * is not opened: *support is then VELMARNRD_RS485_NOT_ASKED. Returns 0, or as
 * velmarNrdPortDevice: VELMARNRD_BAD_PORT_NAME, VELMARNRD_BAD_PORTS_FILE,
 * VELMARNRD_NO_PORT_AT_ADDRESS (*support is then unknown). Either pointer may be null;
 * *options stays valid until this thread calls velmarNrdPortRs485 again. */
VELMARNRD_API int16_t velmarNrdPortRs485(const char *portName, const char **options, int32_t *support);

/* The system's own words for the last failure of this thread's calls (empty after a
 * success). Valid until the next call. */
VELMARNRD_API const char *velmarNrdLastErrorMessage(void);

#ifdef __cplusplus
}
#endif

#endif /* VELMARNRD_H */
