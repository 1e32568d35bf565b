/* A client of the installed libraries: reads the 16 info values of address 1 on COM1. */
#include <stdio.h>
#include <velmarerr.h>
#include <velmarnrd.h>

int main(void) {
    int32_t port = 0, positions[16] = {0}, modifiers[2] = {0}, info[16] = {0}, length = 0;
    char text[256];
    int16_t status = velmarNrdPortOpenWinApi(&port, 1, 19200, 5.0f, 1, 10, 4);
    if (status == 0) status = SendTavix(port, 1, 2, positions, modifiers, info);
    VelmarErrorAsString(status, text, (int32_t)sizeof text, &length);
    printf("status %d: %s\n", status, text);
    velmarNrdPortClose(port);
    return status == 0 ? 0 : 1;
}
