/*
 * velmarerr: the texts of the statuses of velmarnrd, of the brains, of velmarcom and of
 * velmartools.
 */
#ifndef VELMARERR_H
#define VELMARERR_H

#include <stdint.h>

#if defined(VELMARERR_BUILDING)
#define VELMARERR_API __attribute__((visibility("default")))
#else
#define VELMARERR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of VelmarErrorAsString. */
#define VELMARERR_OK 0            /* the text of a known code was written whole */
#define VELMARERR_UNKNOWN_CODE 1  /* a text naming the unknown code was written */
#define VELMARERR_NO_ROOM 2       /* no buffer, or too small: *length tells the room needed */

/* The status a command utility keeps while it has made no open of a port; it has a
 * text like every status of the driver and the store. */
#define VELMARERR_NO_PORT_OPENED (-999)

/*
 * Writes the text for `code` into `buffer` from its first byte, never more than `size`
 * bytes, with a zero byte behind it when there is room, and sets *length to the number
 * of text bytes written plus one. With no buffer (or a size of 0 or below) nothing is
 * written to it and *length is the room the whole text needs. A null `length` is allowed.
 */
VELMARERR_API int16_t VelmarErrorAsString(int16_t code, char *buffer, int32_t size,
                                          int32_t *length);

#ifdef __cplusplus
}
#endif

#endif /* VELMARERR_H */
