#!/usr/bin/env bash
# Sets up, builds and runs every test. Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
# The source folders include each other only downward.
./scripts/check_layers.sh
export ALSOFT_DRIVERS=null
# The window and GL tests run on a virtual X display with Mesa's software GL.
export QT_QPA_PLATFORM=xcb
# -noreset: the server would otherwise start over whenever its last client leaves, and a test
# program connecting in that moment would find no display.
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
"${xvfb[@]}" ctest --test-dir build --output-on-failure -j"$(nproc)"
# The threading and parsing tests again under the sanitizers.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=address,undefined -DBUILD_APP=OFF
cmake --build build-asan -j"$(nproc)"
"${xvfb[@]}" ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
# The whole program under the thread sanitizer: the recorder's conversion thread in the recording
# tests, then a scripted use of the real program (a running pile, socket clients, editing, undo,
# a recording), whose test fails on any report in the program's error output. The toolkit's and
# the software GL's libraries are not instrumented: what they do through the sanitizer's
# interceptors is not checked (ignore_noninstrumented_modules), and tests/tsan.supp holds the
# reports that have no frame of our code.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=thread
cmake --build build-tsan -j"$(nproc)" --target render_tests revaruz revaruz-msg scripted_use_test
export TSAN_OPTIONS="ignore_noninstrumented_modules=1 suppressions=$PWD/tests/tsan.supp"
"${xvfb[@]}" ./build-tsan/render_tests --gtest_filter='RecordTest.*'
"${xvfb[@]}" ./build-tsan/scripted_use_test
unset TSAN_OPTIONS
# The fuzz targets: a clang build, each run from its seeds with a fixed seed and a fixed number of
# runs, so that a run finds the same inputs on every machine (new ones are found by longer runs
# by hand). The scene text reader's first.
if command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_APP=OFF
  cmake --build build-fuzz -j"$(nproc)" --target parse_model_fuzz
  corpus="$(mktemp -d)"
  cp tests/fuzz/seeds/* "$corpus"
  ./build-fuzz/parse_model_fuzz -seed=1 -runs=300000 -max_len=16384 "$corpus"
  rm -rf "$corpus"
  # The BMP reader's, from an empty corpus with a dictionary of the header's marks.
  cmake --build build-fuzz -j"$(nproc)" --target bmp_decode_fuzz
  corpus="$(mktemp -d)"
  ./build-fuzz/bmp_decode_fuzz -seed=1 -runs=2000000 -max_len=4096 -dict=tests/fuzz/bmp.dict "$corpus"
  rm -rf "$corpus"
  # The oldest-format reader's and the merge's, from their seed texts.
  cmake --build build-fuzz -j"$(nproc)" --target legacy_merge_fuzz
  corpus="$(mktemp -d)"
  cp tests/fuzz/legacy_seeds/* "$corpus"
  ./build-fuzz/legacy_merge_fuzz -seed=1 -runs=150000 -max_len=16384 "$corpus"
  rm -rf "$corpus"
else
  echo "clang++ not found: the fuzz target was not run"
fi
