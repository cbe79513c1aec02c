# Sourced by run-demo.sh and test.sh: the one way this tree is configured,
# so that both scripts share the plain build in build/ (the same generator,
# build type and compiler cache) and neither configures it anew for the other.
#
#   configure DIR [CMAKE-ARGS...]   configures DIR (quietly)

# A compiler cache, where the machine has one, serves every checkout of the
# tree: paths are taken relative to it.
conv_launcher=()
if command -v ccache >/dev/null; then
  conv_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
fi

configure() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${conv_launcher[@]}" "$@" >/dev/null
}
