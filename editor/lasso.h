// Lasso selection: the items enclosed by the drawn path become the selection.
#pragma once

// Whether the lasso grid of the current drawn path fits under its cap; the tool asks before it
// takes its undo step.
bool LassoFits();
// Replaces the selection by the shown items whose positions the drawn path (at least one entry)
// encloses, on a grid of 4-unit cells; the two-vert items need both ends enclosed, the one-vert
// items their vert. Changes only the selection. A path whose grid would pass the cap is refused
// with a beep and leaves the selection as it was.
void LassoSelect();
