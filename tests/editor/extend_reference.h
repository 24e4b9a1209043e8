// Plain reference versions of SelectReferencedItems and ExtendSelection, for the tests.
#pragma once

#include <cstdint>

int32_t RefSelectReferencedItems(int32_t nested, int32_t links, int32_t one_step);
int32_t RefExtendSelection(int32_t objs, int32_t links, int32_t attached_only, int32_t no_attached);
