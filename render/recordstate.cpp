// The recorder's state, in the core library: the view's status text leaves the progress of a
// conversion alone, and that code lives there too.
#include "render/record.h"

RecordState record;
