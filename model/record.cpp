/*
 * Defines the one recorder state, idle and without buffers at start.
 */
#include "model/record.h"

RecordState record;
