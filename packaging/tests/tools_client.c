/* A client of the installed tools library: a poll's statistics of two exchanges, printed as
 * velmar prints them, and the text of a status from velmarerr. */
#include <stdio.h>
#include <velmarerr.h>
#include <velmartools.h>

int main(void) {
    int32_t stats = 0, length = 0;
    const char *summary = NULL;
    char text[256];
    if (velmarToolsStatsNew(&stats) != 0 || velmarToolsStatsAdd(stats, 0, 1, 700) != 0 ||
        velmarToolsStatsAdd(stats, -27, 2, 0) != 0 || velmarToolsStatsSummary(stats, 0, &summary) != 0)
        return 1;
    fputs(summary, stdout);
    VelmarErrorAsString(velmarToolsStatsFree(stats), text, (int32_t)sizeof text, &length);
    printf("%s\n", text);
    return 0;
}
