#!/usr/bin/env bash
# Checks that the source folders form layers: a folder includes only itself and the folders below
# it, so that no two folders include each other, directly or through others. Prints every include
# that runs upward and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# Bottom first, as docs/layout.md orders them.
layers=(platform model engine logics save editor render main)

rank=""
for i in "${!layers[@]}"; do rank+="${layers[$i]}=$i "; done

files=()
for folder in "${layers[@]}"; do
  for file in "$folder"/*.h "$folder"/*.cpp; do
    [ -e "$file" ] && files+=("$file")
  done
done

awk -v ranks="$rank" '
  BEGIN {
    n = split(ranks, pairs, " ")
    for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); rank[kv[1]] = kv[2] }
  }
  match($0, /^[ \t]*#[ \t]*include[ \t]+"[^"\/]+\//) {
    target = substr($0, RSTART, RLENGTH)
    sub(/^[^"]*"/, "", target); sub(/\/$/, "", target)
    folder = FILENAME; sub(/\/.*/, "", folder)
    if ((target in rank) && rank[target] + 0 > rank[folder] + 0) {
      included = $0; sub(/^[^"]*"/, "", included); sub(/".*/, "", included)
      printf "%s:%d: includes %s\n", FILENAME, FNR, included
      upward++
    }
  }
  END {
    if (upward) {
      printf "%d upward includes: a layer may include only itself and the layers below it\n", upward
      exit 1
    }
    print "layers: no upward include"
  }' "${files[@]}"
