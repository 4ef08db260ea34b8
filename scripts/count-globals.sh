#!/bin/bash
# usage: scripts/count-globals.sh BUILD_DIR [-v]
#
# Counts the writable global symbols of the layer libraries (libvexolite_<layer>.a in BUILD_DIR):
# every defined object in .bss, .data (and .data.rel, .data.rel.local) and the thread-local
# .tbss/.tdata, namespace-scope and function-local statics alike; read-only relocated data
# (.data.rel.ro) is not writable after loading and is not counted. Left out as not ours: the
# compiler's DW.ref.* personality references, the guard variables of function-local statics,
# and the statics of Qt's templates (QMetaTypeId*, QtPrivate::*). -v lists them by layer and
# section before the count.
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [-v]}
cd "$build"
list=$(mktemp)
trap 'rm -f "$list"' EXIT
for layer in platform runtime image color params detect effects gl help preview ui host; do
  [ -f "libvexolite_$layer.a" ] || continue
  nm -C --defined-only -f sysv "libvexolite_$layer.a" |
    awk -F'|' -v layer="$layer" '{
      gsub(/ +$/, "", $1); gsub(/ /, "", $7)
      if ($7 ~ /^\.(bss|data|data\.rel|data\.rel\.local|tbss|tdata)(\.|$)/ && $7 !~ /rel\.ro/)
        print layer "\t" $7 "\t" $1
    }'
done | grep -v -e 'guard variable' -e $'\tDW\\.ref\\.' -e $'\tQMetaTypeId' -e $'\tQtPrivate::' |
  sort -u > "$list"
if [ "${2:-}" = -v ]; then cat "$list"; fi
wc -l < "$list"
