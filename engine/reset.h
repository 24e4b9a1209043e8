#pragma once

// Empties the scene and the machine state that belongs to it, and returns every kind to its start
// capacity. Leaves the scene states, the view, the palette index, the next group and the undo
// history alone.
void ResetScene();
