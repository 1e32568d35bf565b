/*
 * Runs the common command utility with MainForm as nimbaluser's window.
 */
#include "main_form.h"
#include "utility_main.h"

int main(int argc, char** argv) {
    return velmar::runCommandUtility<velmar::nimbal::MainForm>(argc, argv, "nimbaluser", velmar::kNimbalCommand);
}
