#!/usr/bin/env bash
# Sets up, builds and runs the program's main job: the desktop program on a sample scene. Where no
# display is found it says so and steps the scene headlessly instead.
#   ./scripts/run.sh [scene.raz]            the program on a scene (default: a sample scene)
#   ./scripts/run.sh --scene grid ...       the headless stepper with its own options
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target revaruz physbench
scene=resources/scenes/grid.raz
if (($# >= 1)) && [[ "$1" != -* ]]; then scene="$1"; shift; fi
if (($# >= 1)); then exec ./build/physbench "$@"; fi
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec ./build/revaruz "$scene"
fi
echo "run.sh: no display found (DISPLAY and WAYLAND_DISPLAY are not set): stepping $scene headlessly instead"
exec ./build/physbench --load "$scene" --frames 1000
