# Shared by scripts/run and scripts/test: install dependencies when the list changed, then configure
# and build into build/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The sanitizer build has a folder of its own, build-sanitize/, since it uses another compiler
# (below); ZINTU_BUILD_DIR names another folder for either.
case "${ZINTU_SANITIZE:-OFF}" in
  1|ON|on|true|yes) SANITIZE=ON ;;
  *) SANITIZE=OFF ;;
esac
if [ "$SANITIZE" = ON ]; then
  BUILD="${ZINTU_BUILD_DIR:-$ROOT/build-sanitize}"
else
  BUILD="${ZINTU_BUILD_DIR:-$ROOT/build}"
fi

# Compiles go through ccache when it is installed (CMakeLists.txt). Its cache (ccache's own default
# folder unless CCACHE_DIR says otherwise) is shared by every checkout and build folder of the
# machine: paths under the checkout are hashed relative to it, and the build folder is not hashed.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# The sanitizer build's precompiled headers: without these, ccache passes every source that uses
# one (most of them) to the compiler uncached. The headers are made without timestamps, and a
# precompiled header's content is part of what ccache hashes.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

# ensure_deps [--program]: every package, or (--program) only what the program needs to build and
# run, which is all the first scripts/run waits for.
ensure_deps() {
  local stamp="$BUILD/.deps-stamp"
  if [ "${1:-}" = --program ]; then stamp+="-program"; fi
  local want
  # The packages, not one file: the families and engines name theirs in their own CMake calls.
  want="$(bash "$ROOT/scripts/setup-deps" "$@" --list | sha256sum | cut -d' ' -f1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    bash "$ROOT/scripts/setup-deps" "$@"
    mkdir -p "$BUILD"
    echo "$want" > "$stamp"
  fi
}

# build [TARGET...]: the named targets, or everything (the tests included) without one.
build() {
  # The sanitizer build compiles with clang: the same sources under both sanitizers took GCC more
  # than twice as long (bench/README, "Build times"), and that build is CI's. The program users
  # run is GCC's.
  local compiler=()
  if [ "$SANITIZE" = ON ]; then
    compiler=(-DCMAKE_CXX_COMPILER=clang++-14)
  fi
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${ZINTU_BUILD_TYPE:-RelWithDebInfo}" \
        -DZINTU_SANITIZE="$SANITIZE" "${compiler[@]}" >/dev/null
  # qmlcachegen orders what it writes by heap addresses: with address randomisation off (where the
  # sandbox allows it) the generated QML code is the same in every build, so the cache serves it too.
  local fixed=()
  if setarch "$(uname -m)" -R true 2>/dev/null; then fixed=(setarch "$(uname -m)" -R); fi
  # Nothing to rebuild says nothing: ninja's own "no work to do" would follow every scripts/run.
  if ninja -C "$BUILD" -n "$@" 2>/dev/null | grep -qx 'ninja: no work to do.'; then return 0; fi
  local targets=()
  if [ $# -gt 0 ]; then targets=(--target "$@"); fi
  # ZINTU_JOBS caps the compile jobs where several builds share the machine.
  "${fixed[@]}" cmake --build "$BUILD" --parallel "${ZINTU_JOBS:-$(nproc)}" "${targets[@]}"
}
