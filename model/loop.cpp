/*
 * Holds the one LoopState, which starts from its in-class defaults.
 */
#include "model/loop.h"

LoopState loop;
