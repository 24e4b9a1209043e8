/*
 * Defines the shell state and turns fatal errors into a thrown ProgramError.
 */
#include "model/shell.h"

ShellState shell;

void RaiseError(int32_t continuable, const std::string& context, const std::string& message) {
    (void)continuable;
    throw ProgramError(context, message);
}
