#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and moves the prefix elsewhere, so
# nothing may depend on where the files were put. Then checks what it holds and
# builds the tour and a probe against it, once through the CMake package and
# once through pkg-config, and runs them on fresh folders.
#
# Environment: KV_CMAKE, KV_BUILD_DIR, KV_CXX, KV_CONSUMER_FLAGS (compile and
# link flags the consumer needs, e.g. the sanitizers of the installed build),
# KV_VERSION, KV_LIBRARIES (the libraries installed), KV_STATE_FROM_LIBDIR,
# KV_CONSUMER (the consumer's CMake project), KV_TOUR, KV_PROBE (sources).
set -euo pipefail

work="$(mktemp -d "${TMPDIR:-/tmp}/kv-installed.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# run LOG COMMAND...: quiet unless it fails.
run() {
  local log="$1"
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}

run "$work/install.log" "$KV_CMAKE" --install "$KV_BUILD_DIR" --prefix "$work/staged"
mv "$work/staged" "$work/moved"
prefix="$(cd "$work/moved" && pwd -P)"
libdir="$(dirname "$(find "$prefix" -name libkvdbio.so -print -quit)")"
[ "$libdir" != . ] || fail "libkvdbio.so is not installed"
major="${KV_VERSION%%.*}"

# Each library: the link-time name, the soname and the file, and a run path
# that finds its siblings wherever the tree lies.
for lib in $KV_LIBRARIES; do
  [ "$(readlink "$libdir/lib$lib.so")" = "lib$lib.so.$major" ] || fail "lib$lib.so does not name its soname"
  [ "$(readlink "$libdir/lib$lib.so.$major")" = "lib$lib.so.$KV_VERSION" ] || fail "lib$lib.so.$major"
  dyn="$(readelf -d "$libdir/lib$lib.so.$KV_VERSION")"
  grep -q "Library soname: \[lib$lib.so.$major\]" <<<"$dyn" || fail "soname of lib$lib"
  grep -q 'R\(UN\)\?PATH.*\[\$ORIGIN\]' <<<"$dyn" || fail "run path of lib$lib: $(grep PATH <<<"$dyn")"
done

# Nothing else: no test or benchmark program, library or header.
allowed="^$libdir/(lib($(tr ' ' '|' <<<"$KV_LIBRARIES"))\.so[.0-9]*|cmake/kvrepo/[^/]+\.cmake|pkgconfig/[^/]+\.pc)$"
allowed="$allowed|^$prefix/include/kv[a-z]+/[a-z0-9_]+\.h$|^$prefix/share/kvrepo/kv-strings\.tsv$"
unexpected="$(find "$prefix" \( -type f -o -type l \) | grep -Ev "$allowed" || true)"
[ -z "$unexpected" ] || fail "installed but not part of the package: $unexpected"
for header in kviolib/testing.h kvado/scripted.h; do
  [ ! -e "$prefix/include/$header" ] || fail "test-only header $header is installed"
done
! nm -DC "$libdir/libkvado.so" | grep -q 'kvado::scripted::' || fail "libkvado carries the scripted provider"

# Every installed header compiles from the installed tree alone.
all="$work/all_headers.cc"
(cd "$prefix/include" && for h in */*.h; do echo "#include \"$h\""; done) >"$all"
run "$work/headers.log" "$KV_CXX" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$prefix/include" "$all"

# The installed strings file is the one read: a text only it holds.
printf '99999\tfrom the installed copy\n' >>"$prefix/share/kvrepo/kv-strings.tsv"
state="$(realpath -m "$libdir/$KV_STATE_FROM_LIBDIR")"

# Runs the tour on a fresh folder and the probe, with no settings that name a
# registration file.
check() {
  local bin="$1" how="$2" folder
  folder="$(mktemp -d "$work/ency.XXXXXX")"
  run "$work/$how-tour.log" "$bin/tour" "$folder"
  grep -q '^summary:' "$work/$how-tour.log" || fail "$how: the tour printed no summary"
  [ -f "$folder/ENTITY.DBF" ] || fail "$how: the tour left no ENTITY.DBF in $folder"
  run "$work/$how-probe.log" env -u KV_COM_REGISTRY KV_SETTINGS="$work/none.ini" \
    XDG_CONFIG_HOME="$work/config" "$bin/probe" 99999
  local expected
  expected="$(printf 'from the installed copy\n%s/com-registry.tsv' "$state")"
  [ "$(cat "$work/$how-probe.log")" = "$expected" ] ||
    fail "$how: the probe printed '$(cat "$work/$how-probe.log")', not '$expected'"
}

# Through the CMake package.
run "$work/cmake-configure.log" "$KV_CMAKE" -S "$KV_CONSUMER" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_COMPILER="$KV_CXX" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$KV_CONSUMER_FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$KV_CONSUMER_FLAGS" \
  -DTOUR_SOURCE="$KV_TOUR" -DPROBE_SOURCE="$KV_PROBE"
grep -q "^kvrepo_DIR:PATH=$libdir/cmake/kvrepo$" "$work/cmake/CMakeCache.txt" ||
  fail "the package was not found in the installed tree: $(grep '^kvrepo_DIR' "$work/cmake/CMakeCache.txt")"
run "$work/cmake-build.log" "$KV_CMAKE" --build "$work/cmake" -j 2
check "$work/cmake" cmake

# Through pkg-config, which looks only in the installed tree.
export PKG_CONFIG_LIBDIR="$libdir/pkgconfig" PKG_CONFIG_PATH=""
mkdir "$work/pc"
# shellcheck disable=SC2086  # the flags and pkg-config's answers are word lists
for program in tour:kvdbio:"$KV_TOUR" probe:kvcom:"$KV_PROBE"; do
  IFS=: read -r name package source <<<"$program"
  run "$work/pc-$name.log" "$KV_CXX" $KV_CONSUMER_FLAGS -Wall -Wextra -Werror -o "$work/pc/$name" "$source" \
    $(pkg-config --cflags --libs "$package") -Wl,-rpath,"$(pkg-config --variable=libdir "$package")"
done
check "$work/pc" pkg-config
