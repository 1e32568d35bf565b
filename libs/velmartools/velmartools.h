/*
 * velmartools: what the command line `velmar` does with traffic, captures, the port store
 * and polls, for programs in other languages (through a C foreign function interface, such
 * as Python's ctypes). velmar and this library run the same code, so what they give is the
 * same to the byte.
 *
 * Every operation returns 0 for success, VELMARTOOLS_END where it says so, or a negative
 * status: one of the list below or a status of the port store (velmarcom.h). Each status
 * has its text in velmarerr (VelmarErrorAsString); velmarToolsLastErrorMessage() gives the
 * details of this thread's last failure.
 *
 * Handles are small positive numbers, one table for each kind (a trace, a capture, a poll's
 * statistics). A handle that is not open, one of another kind, a null pointer or a value out
 * of range give a status, never a crash. A handle may be used from any thread; calls on one
 * handle take turns. Texts handed out stay valid until the next call on the same handle (the
 * store's document: until this thread's next export), and are never freed by the caller.
 */
#ifndef VELMARTOOLS_H
#define VELMARTOOLS_H

#include <stdint.h>

#if defined(VELMARTOOLS_BUILDING)
#define VELMARTOOLS_API __attribute__((visibility("default")))
#else
#define VELMARTOOLS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* No more records: none came in time (a trace), or the capture ended. */
#define VELMARTOOLS_END 1

/* The library's own statuses: X(name, code, text). */
#define VELMARTOOLS_STATUS_LIST(X)                                                              \
    X(VELMARTOOLS_BAD_HANDLE, -160, "Tools: the handle is not open")                            \
    X(VELMARTOOLS_NULL_ARGUMENT, -161, "Tools: a required pointer argument is null")            \
    X(VELMARTOOLS_BAD_ARGUMENT, -162, "Tools: an argument is out of its range")                 \
    X(VELMARTOOLS_TOO_MANY_HANDLES, -163, "Tools: too many handles are open")                   \
    X(VELMARTOOLS_CANNOT_LISTEN, -164, "Tools: cannot listen for traffic in the traffic folder") \
    X(VELMARTOOLS_CANNOT_READ, -165, "Tools: the capture file cannot be read")                  \
    X(VELMARTOOLS_BAD_RECORD, -166, "Tools: the capture holds what is no traffic record")       \
    X(VELMARTOOLS_BAD_DOCUMENT, -167, "Tools: the document is no port store export")            \
    X(VELMARTOOLS_TOO_MANY_DEVICES, -168, "Tools: the port store would hold too many devices")  \
    X(VELMARTOOLS_DUPLICATE_DEVICE, -169,                                                       \
      "Tools: a device would have the name or an address of another")                           \
    X(VELMARTOOLS_INTERNAL, -170, "Tools: internal error (out of memory)")

#define VELMARTOOLS_STATUS_ENUM(name, code, text) name = (code),
enum VelmarToolsStatus { VELMARTOOLS_STATUS_LIST(VELMARTOOLS_STATUS_ENUM) };
#undef VELMARTOOLS_STATUS_ENUM

/* The details of this thread's last failure: which line of a capture and why, the store
 * document's reason naming the device, the system's words ("" after a success). Valid until
 * this thread's next call. */
VELMARTOOLS_API const char *velmarToolsLastErrorMessage(void);

/* Live traffic: a monitor socket in the traffic folder ($XDG_RUNTIME_DIR/velmar/traffic), as
 * `velmar trace` opens one; every program that uses the driver sends it a record of each frame.
 * VELMARTOOLS_CANNOT_LISTEN when the socket cannot be made. */
VELMARTOOLS_API int16_t velmarToolsTraceOpen(int32_t *handle);
/* The next record as one JSON line (exactly the line `velmar trace --json` writes, without its
 * line feed), waiting at most waitMs milliseconds for one (0: not at all); VELMARTOOLS_END when
 * none came in time. A negative waitMs is VELMARTOOLS_BAD_ARGUMENT. */
VELMARTOOLS_API int16_t velmarToolsTraceNext(int32_t handle, int32_t waitMs, const char **line);
/* Closes the socket; the handle is then no longer open. A velmarToolsTraceNext that waits on
 * the handle in another thread is woken and returns VELMARTOOLS_BAD_HANDLE at once; the socket
 * goes when that call has let go of it. */
VELMARTOOLS_API int16_t velmarToolsTraceClose(int32_t handle);
/* What `velmar trace` tells at its end, counted since the trace was opened, of what has come
 * so far: records the senders could not deliver (they said so: "N records dropped by the
 * senders"), datagrams refused for coming from another user, and datagrams that were no
 * records. The records are still handed out by velmarToolsTraceNext. Each pointer may be null;
 * the others are still filled. */
VELMARTOOLS_API int16_t velmarToolsTraceCounts(int32_t handle, int64_t *droppedBySenders, int64_t *refused,
                                               int64_t *unreadable);

/* A capture file, JSON lines or pcapng (known by its first bytes, as `velmar trace -r` knows
 * it). VELMARTOOLS_CANNOT_READ when it cannot be read (missing, a folder, no permission). */
VELMARTOOLS_API int16_t velmarToolsCaptureOpen(const char *path, int32_t *handle);
/* The next record as one JSON line, as velmarToolsTraceNext gives it; VELMARTOOLS_END at the
 * end. A line or packet that is no record (or pcapng blocks that are broken or cut short) ends
 * the capture with VELMARTOOLS_BAD_RECORD, a read that failed with VELMARTOOLS_CANNOT_READ; the
 * message names the file and the line or packet and says why, as `velmar trace -r` tells it,
 * and every later call gives the same. */
VELMARTOOLS_API int16_t velmarToolsCaptureNext(int32_t handle, const char **line);
VELMARTOOLS_API int16_t velmarToolsCaptureClose(int32_t handle);

/* The port store (VELMARCOM_DB, else $XDG_DATA_HOME/velmar/devices.db) as the JSON document
 * `velmar store export` writes, every byte of every device. A status of the store when it
 * cannot be read. *document stays valid until this thread's next export. */
VELMARTOOLS_API int16_t velmarToolsStoreExport(const char **document);
/* Imports the devices of such a document as `velmar store import` does: all or nothing, after
 * the same checks, with the same reasons in the message. They go behind the store's devices,
 * or with replaceAll not 0 (velmar's --replace) in place of all of them. Refused, changing
 * nothing: VELMARTOOLS_BAD_DOCUMENT (not JSON, no port store export, a record that is not 592
 * bytes of hexadecimal, a port_name that is not its record's), VELMARTOOLS_TOO_MANY_DEVICES (more
 * than velmarport's 10), VELMARTOOLS_DUPLICATE_DEVICE (a name, port address or reset address
 * twice, among the devices or against one already there, both devices named), or a status of
 * the store (VELMARCOM_BUSY when another program changed the store meanwhile). */
VELMARTOOLS_API int16_t velmarToolsStoreImport(const char *document, int32_t replaceAll);

/* A poll's statistics, as `velmar tavix --repeat` and `velmar nimbal --repeat` keep them. */
VELMARTOOLS_API int16_t velmarToolsStatsNew(int32_t *handle);
/* An exchange that ended in `status` (0, or the driver's status) after `attempts` attempts,
 * the last of which took roundTripUs microseconds (as velmarNrdLastExchange gives them). A
 * time-out's round trip is not counted. A negative attempts or roundTripUs is
 * VELMARTOOLS_BAD_ARGUMENT. */
VELMARTOOLS_API int16_t velmarToolsStatsAdd(int32_t handle, int16_t status, int32_t attempts,
                                            int64_t roundTripUs);
/* With json not 0, the JSON object `velmar ... --repeat --json` prints at the end (one line,
 * without its line feed, its "time" now); else the text lines `velmar ... --repeat` prints,
 * each ending in a line feed. */
VELMARTOOLS_API int16_t velmarToolsStatsSummary(int32_t handle, int32_t json, const char **text);
VELMARTOOLS_API int16_t velmarToolsStatsFree(int32_t handle);

/* The kinds of port velmarToolsReadPort tells apart. */
#define VELMARTOOLS_PORT_COM 1    /* *number: the COM port number */
#define VELMARTOOLS_PORT_TQ3 2    /* *number: the card's I/O address */
#define VELMARTOOLS_PORT_DEVICE 3 /* *device: the path of the device */

/* A port as `velmar --port` reads it: a port name in any spelling the driver takes (COM3, com3,
 * TQ3 340, tq3 2e8, TQ3:340), or a device path (starting with "/"). Its kind, and the number
 * (0 for a device) or the device path ("" for a named port; valid until this thread's next
 * velmarToolsReadPort). Each out pointer may be null. VELMARNRD_BAD_PORT_NAME (-40) when the
 * text names no port, with velmar's message: --port: "X" is no port (COM<n>, TQ3 <hexadecimal
 * address> or TQ3:<address>, or a device path). */
VELMARTOOLS_API int16_t velmarToolsReadPort(const char *text, int32_t *kind, int32_t *number, const char **device);

#ifdef __cplusplus
}
#endif

#endif /* VELMARTOOLS_H */
