# Sourced by the build scripts. configure_build DIR [cmake option...] configures
# DIR with Ninja for this source tree and the options given, whatever an
# earlier configure left there: the options are passed on every run, and a
# cache made with another generator or for another source tree (a moved or
# copied checkout), which cmake refuses to reuse, is dropped first.
configure_build() {
  local dir=$1
  shift
  local cache="$dir/CMakeCache.txt"
  if [ -f "$cache" ]; then
    local generator home
    generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$cache")
    home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
    if [ "$generator" != Ninja ] || [ "$home" != "$root" ]; then
      echo "dropping the cache in $dir (made with ${generator:-?} for ${home:-?})"
      rm -rf "$cache" "$dir/CMakeFiles"
    fi
  fi
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
}
