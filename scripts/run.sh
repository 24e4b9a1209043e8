#!/usr/bin/env bash
# Sets up, builds and runs the program's main job: stepping a sample scene headlessly.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target physbench
if (($# == 0)); then set -- --scene pile --verts 1000; fi
./build/physbench "$@"
