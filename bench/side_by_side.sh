#!/usr/bin/env bash
# Runs two physbench binaries in turn, round after round, on the same scenes and thread counts,
# and prints each one's median of the rounds' ms_per_step_median, with the load average (1 minute)
# at the end of every round, and, for the pile, the break requests and verts outside of every run.
# Beside every run, as a desktop's other programs would be:
#   --busy N    N busy loops;
#   --blink N   N loops that spin 20 ms and sleep 5 ms, as programs that block and wake do;
#   --build DIR a build of the project in the configured build folder DIR on every processor,
#               cleaned and built again round after round, without the compiler cache.
# The loads run in one session of their own, as programs started from one terminal do; where the
# kernel groups the processes of a session for its scheduler (autogroups), the loads then share one
# group's time against the benchmark's. `--apart` starts each load in a session of its own, as
# programs started from separate terminals or the desktop's menus are.
#
#   bench/side_by_side.sh [--rounds R] [--busy N] [--blink N] [--build DIR] [--apart] [--threads "1 8"] BEFORE AFTER "SCENE ARGS" ...
#   bench/side_by_side.sh --rounds 5 old/physbench build/physbench "--scene grid --verts 10000 --no-breaks"
set -euo pipefail
rounds=5
busy=0
blink=0
build=
apart=0
threads="1 8"
while [[ $# -gt 0 && $1 == --* ]]; do
    case $1 in
        --rounds) rounds=$2; shift 2 ;;
        --busy) busy=$2; shift 2 ;;
        --blink) blink=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --apart) apart=1; shift ;;
        --threads) threads=$2; shift 2 ;;
        *) echo "side_by_side: unknown option $1" >&2; exit 2 ;;
    esac
done
[[ $# -ge 3 ]] || { echo "usage: side_by_side.sh [--rounds R] [--busy N] [--blink N] [--build DIR] [--apart] [--threads \"1 8\"] BEFORE AFTER \"SCENE ARGS\" ..." >&2; exit 2; }
before=$1 after=$2
shift 2

results=$(mktemp)
loads=()
for ((i = 0; i < busy; ++i)); do
    loads+=('while :; do :; done')
done
for ((i = 0; i < blink; ++i)); do
    loads+=("python3 -c '
import time
while True:
    end = time.monotonic() + 0.020
    while time.monotonic() < end:
        pass
    time.sleep(0.005)'")
done
if [[ -n $build ]]; then
    loads+=("while :; do ninja -C '$build' -t clean >/dev/null; CCACHE_DISABLE=1 ninja -C '$build' -j$(nproc) >/dev/null 2>&1; done")
fi
# Each session is a process group, so that its children (the build's compilers) end with it.
sessions=()
trap '[[ ${#sessions[@]} -eq 0 ]] || for l in "${sessions[@]}"; do kill -- -"$l" 2>/dev/null; done; rm -f "$results"' EXIT
if ((apart)); then
    for load in "${loads[@]}"; do
        setsid sh -c "$load" &
        sessions+=($!)
    done
elif ((${#loads[@]} > 0)); then
    together=
    for load in "${loads[@]}"; do together+="($load) & "; done
    setsid sh -c "${together}wait" &
    sessions+=($!)
fi
for ((r = 1; r <= rounds; ++r)); do
    for scene in "$@"; do
        for t in $threads; do
            for side in before after; do
                binary=$before
                [[ $side == after ]] && binary=$after
                # shellcheck disable=SC2086
                out=$("$binary" $scene --threads "$t")
                ms=$(awk '/^ms_per_step_median:/ { print $2 }' <<<"$out")
                printf '%s\t%s\t%s\t%s\n' "$scene" "$t" "$side" "$ms" >>"$results"
                if grep -q '^verts_outside:' <<<"$out"; then
                    echo "  $side $t threads $scene: $(awk '/^(break_requests|verts_outside):/ { printf "%s %s ", $1, $2 }' <<<"$out")"
                fi
            done
        done
    done
    echo "round $r: load $(cut -d' ' -f1 /proc/loadavg)"
done

# The median of each scene, thread count and side over the rounds.
sort -t$'\t' -k1,1 -k2,2n -k3,3 -k4,4g "$results" | awk -F'\t' '
    function flush() { if (n) printf "%-40s %2s threads %-6s %8.3f ms  (%s)\n", key1, key2, key3, v[int((n + 1) / 2)], all; n = 0; all = "" }
    { key = $1 FS $2 FS $3; if (key != last) { flush(); last = key; key1 = $1; key2 = $2; key3 = $3 } v[++n] = $4; all = all (all ? " " : "") $4 }
    END { flush() }'
