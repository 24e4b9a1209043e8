/*
 * Holds the input rings and empties them by zeroing the four counters; old entries stay but are
 * unreachable.
 */
#include "model/input.h"

LogicInput logicinput;

void EmptyInputRings() {
    logicinput.keytail.store(0);
    logicinput.keyhead.store(0);
    logicinput.clicktail.store(0);
    logicinput.clickhead.store(0);
}
