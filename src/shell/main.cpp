/*
 * Hands the arguments to runShell() and returns its status as the exit code.
 */
#include "shell/shell_run.h"

int main(int argc, char** argv) {
    return kiv::runShell(argc, argv);
}
