/*
 * Holds the one LogicMachine; logicorder starts all zero, not as identity.
 */
#include "model/machine.h"

LogicMachine machine;
