#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses the installation alone: the installed
# vexolite runs the filter on the installed sample (nothing loaded from the build or source
# folder), the manual page renders with man, the desktop entries validate and name installed
# programs and icons, the manual lies in the product common folder and vexolite-help opens it.
#
#   install_tree_test.sh BUILD_FOLDER SOURCE_FOLDER
set -euo pipefail
build="$(cd "$1" && pwd)"
source="$(cd "$2" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/vexolite-install-XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/opt/vexolite"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; exit 1; }

# Everything lands inside the prefix, and no program looks into the build folder for libraries.
while IFS= read -r file; do
  case "$file" in "$prefix"/*) ;; *) fail "installed outside the prefix: $file" ;; esac
done < "$build/install_manifest.txt"
for file in \
    bin/vexolite bin/vexolite-starfield lib/vexolite/VexolitePro3.so \
    share/man/man1/vexolite.1.gz share/man/man1/vexolite-starfield.1.gz \
    share/applications/vexolite-options.desktop share/applications/vexolite-edit.desktop \
    share/icons/hicolor/scalable/apps/vexolite.svg \
    share/bash-completion/completions/vexolite share/zsh/vendor-completions/_vexolite \
    share/doc/vexolite/copyright share/doc/vexolite/changelog.gz share/doc/vexolite/README.md \
    share/doc/vexolite/examples/starfield.tif; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/lib/vexolite/VexolitePro3.so" ] && fail "the module is installed executable"
for program in "$prefix"/bin/* "$prefix/lib/vexolite/VexolitePro3.so"; do
  if readelf -d "$program" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "$program keeps a search path into the build folder"
  fi
done

# The GIMP plug-in folder: the plug-in and a relative link to the installed module.
if [ -x "$build/bin/vexolite-pro-3" ]; then
  plugin="$(find "$prefix" -path '*/plug-ins/vexolite-pro-3/vexolite-pro-3' -type f)"
  if [ -z "$plugin" ]; then
    fail "the GIMP plug-in is not installed in a plug-ins/vexolite-pro-3 folder"
  else
    link="$(dirname "$plugin")/VexolitePro3.so"
    case "$(readlink "$link" || true)" in
      ''|/*) fail "the module beside the GIMP plug-in is not a relative link: $(readlink "$link" || true)" ;;
    esac
    [ "$(readlink -f "$link")" = "$(readlink -f "$prefix/lib/vexolite/VexolitePro3.so")" ] ||
      fail "the GIMP plug-in's module link does not reach the installed module"
  fi
fi

# The installed bash completion completes commands and a command's options.
completed="$(bash -c 'source "$1"; COMP_WORDS=(vexolite stars --fo); COMP_CWORD=2; _vexolite; echo "${COMPREPLY[*]}"' \
  _ "$prefix/share/bash-completion/completions/vexolite")"
[ "$completed" = "--format" ] || fail "bash completion of 'vexolite stars --fo' gave '$completed'"

# A user's own prefix: the plug-in folder is linked into the user's GIMP folder, where GIMP
# looks; a prefix elsewhere says where to link it.
if [ -x "$build/bin/vexolite-pro-3" ]; then
  grep -q "GIMP does not look in .*ln -s" "$work/install.log" ||
    fail "an install outside GIMP's prefix does not say where to link the plug-in"
  user_home="$work/user-home"
  mkdir -p "$user_home"
  env -u XDG_CONFIG_HOME HOME="$user_home" cmake --install "$build" --prefix "$user_home/.local" \
    > "$work/user-install.log" || { cat "$work/user-install.log"; exit 1; }
  entry="$user_home/.config/GIMP/2.10/plug-ins/vexolite-pro-3"
  [ -x "$entry/vexolite-pro-3" ] || fail "a user-prefix install does not put the plug-in in the user's GIMP folder"
  [ "$(readlink -f "$entry/VexolitePro3.so")" = "$(readlink -f "$user_home/.local/lib/vexolite/VexolitePro3.so")" ] ||
    fail "the plug-in in the user's GIMP folder does not reach the installed module"
fi

# The installed program on the installed sample, with a clean environment and a fresh home; the
# dynamic loader lists every object it loads.
mkdir -p "$work/home" "$work/run"
sample="$prefix/share/doc/vexolite/examples/starfield.tif"
if ! (cd "$work/run" && env -i HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
        XDG_CONFIG_HOME="$work/home/config" XDG_CONFIG_DIRS="$work/home/machine" \
        PATH="$prefix/bin:/usr/bin:/bin" LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/loaded" \
        vexolite apply "$sample" -o result.tif --quiet) 2> "$work/apply.err"; then
  cat "$work/apply.err" >&2
  fail "the installed vexolite apply failed"
fi
[ -s "$work/run/result.tif" ] || fail "vexolite apply wrote no result"
cmp -s "$sample" "$work/run/result.tif" && fail "the result equals the sample: the filter did nothing"
# Every object the loader looked at or initialised, with its path.
sed -n -e 's/.*trying file=\(.*\)$/\1/p' -e 's/.*calling init: \(.*\)$/\1/p' "$work"/loaded.* | sort -u > "$work/loaded.txt"
grep -qxF "$prefix/lib/vexolite/VexolitePro3.so" "$work/loaded.txt" ||
  fail "vexolite did not load the installed module: $(grep VexolitePro3 "$work/loaded.txt" || echo none)"
grep -q '/libtiff\.so' "$work/loaded.txt" || fail "the loader's list of objects is missing (LD_DEBUG)"
while IFS= read -r object; do
  case "$object" in
    "$prefix"/*) ;;
    "$build"/* | "$source"/*) fail "loaded from the build or source folder: $object" ;;
  esac
done < "$work/loaded.txt"

# The manual pages, as man renders them; groff's warnings count as faults. Every installed
# program has one.
if command -v man > /dev/null; then
  for program in "$prefix"/bin/*; do
    name="$(basename "$program")"
    file="$prefix/share/man/man1/$name.1.gz"
    if [ ! -f "$file" ]; then
      fail "$name has no manual page"
      continue
    fi
    page="$(MANWIDTH=80 man --warnings -l "$file" 2> "$work/man.err")" || fail "man -l could not render $name.1"
    grep -q '^NAME' <<< "$page" && grep -q "^SYNOPSIS" <<< "$page" && grep -qF "$name" <<< "$page" ||
      fail "the rendered page $name.1 lacks its NAME or SYNOPSIS section or its program's name"
    [ -s "$work/man.err" ] && fail "man warns about $name.1: $(cat "$work/man.err")"
  done
  grep -q 'vexolite apply' <<< "$(man -l "$prefix/share/man/man1/vexolite.1.gz" 2> /dev/null)" ||
    fail "the rendered vexolite.1 does not describe vexolite apply"
else
  echo "man is not installed: the manual page is not rendered"
fi

# The desktop entries: valid without a hint, their program installed, their icon installed.
for entry in "$prefix"/share/applications/vexolite-*.desktop; do
  if command -v desktop-file-validate > /dev/null; then
    report="$(desktop-file-validate "$entry" 2>&1)" || fail "$(basename "$entry") is invalid: $report"
    [ -n "$report" ] && fail "desktop-file-validate on $(basename "$entry"): $report"
  fi
  program="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
  [ -x "$prefix/bin/$program" ] || fail "$(basename "$entry") runs '$program', which is not installed"
  icon="$(sed -n 's/^Icon=//p' "$entry")"
  ls "$prefix"/share/icons/hicolor/*/apps/"$icon".* > /dev/null 2>&1 ||
    fail "$(basename "$entry") shows icon '$icon', which is not installed"
done
command -v desktop-file-validate > /dev/null || echo "desktop-file-validate is not installed: entries not validated"
# The Open With entry's command line, %f being one file: accepted as it stands (without a
# display the dialog cannot open, which is exit 1 and no result, never a usage error).
cp "$sample" "$work/run/opened.tif"
command_line="$(sed -n 's/^Exec=//p' "$prefix/share/applications/vexolite-edit.desktop")"
status=0
(cd "$work/run" && env -i HOME="$work/home" PATH="$prefix/bin:/usr/bin:/bin"    ${command_line//%f/opened.tif} > "$work/edit.out" 2>&1) || status=$?
[ "$status" -eq 1 ] && grep -q "needs a display" "$work/edit.out" ||
  fail "the edit entry's command line is not taken as it stands ($status): $(cat "$work/edit.out")"
[ -e "$work/run/opened-vexolite.tif" ] && fail "a result was written without the dialog's OK"

# The manual in the product common folder, page for page, and the help viewer opening it (a
# viewer that finds it keeps its window open until the time-out ends it).
manual="$prefix/share/NorvaneSoftware/Vexolite Pro 3/Manual"
if [ -d "$source/docs/manual" ]; then
  diff <(cd "$source/docs/manual" && find . -type f | sort) <(cd "$manual" 2> /dev/null && find . -type f | sort) \
    > "$work/manual.diff" || fail "the installed manual differs from docs/manual: $(cat "$work/manual.diff")"
fi
if [ -x "$prefix/bin/vexolite-help" ]; then
  [ -d "$manual" ] || fail "vexolite-help is installed without a manual"
  status=0
  env -i HOME="$work/home" QT_QPA_PLATFORM=offscreen PATH="$prefix/bin:/usr/bin:/bin" \
    timeout 5 vexolite-help "$manual" 2> "$work/help.err" || status=$?
  [ "$status" -eq 124 ] || fail "vexolite-help did not stay open on the installed manual ($status): $(cat "$work/help.err")"
else
  echo "vexolite-help is not built: the help viewer is not checked"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s); installation in $prefix" >&2
  exit 1
fi
echo "The installation in a temporary prefix works on its own."
