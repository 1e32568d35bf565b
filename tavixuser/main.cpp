/*
 * Runs tavixuser as a command utility showing the Tavix MainForm.
 */
#include "main_form.h"
#include "utility_main.h"

int main(int argc, char** argv) {
    return velmar::runCommandUtility<velmar::tavix::MainForm>(argc, argv, "tavixuser", velmar::kTavixCommand);
}
