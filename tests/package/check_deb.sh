#!/usr/bin/env bash
# The Debian packages of a build: cpack -G DEB, then each package unpacked
# with dpkg-deb -x into a temporary root. The unpacked skelvo runs and
# flattens the bundled example; every tool has its manual page; each package
# has its copyright file; the run-time dependencies name exactly the packages
# of the shared libraries the executables load; and a project built against
# the unpacked development package gets the same result as the tool.
# Usage: check_deb.sh BUILD_DIR SOURCE_DIR
set -eu
build=${1:?usage: check_deb.sh BUILD_DIR SOURCE_DIR}
src=${2:?usage: check_deb.sh BUILD_DIR SOURCE_DIR}
. "$src/tests/package/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

quiet cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/packages"
shopt -s nullglob
tools_deb=("$work"/packages/skelvo_*.deb)
dev_deb=("$work"/packages/skelvo-dev_*.deb)
[ ${#tools_deb[@]} = 1 ] || fail "cpack made no skelvo_*.deb: $(ls "$work/packages")"
[ ${#dev_deb[@]} = 1 ] || fail "cpack made no skelvo-dev_*.deb: $(ls "$work/packages")"

root=$work/root
for deb in "${tools_deb[0]}" "${dev_deb[0]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  dpkg-deb -x "$deb" "$root"
  [ -f "$root/usr/share/doc/$package/copyright" ] || fail "$package has no usr/share/doc/$package/copyright"
done

# The package's version is the one the tool prints.
skelvo="$root/usr/bin/skelvo"
printed=$("$skelvo" -v | sed -n 's/.*version: //p')
version=$(dpkg-deb -f "${tools_deb[0]}" Version)
[ -n "$printed" ] || fail "the unpacked skelvo -v prints no version"
[ "${version%-*}" = "$printed" ] || fail "package version $version, skelvo -v says $printed"

# Run-time dependencies: the owner of every shared library that an executable
# of the package loads, and nothing else.
names_in() {  # the package names of a Depends field, one a line
  tr ',|' '\n\n' | sed 's/(.*)//; s/:.*//; s/[[:space:]]//g' | sed '/^$/d' | sort -u
}
owner_of() {  # the installed package that holds a library file (usr-merged or not)
  local path=$1 alt
  case "$path" in
    /usr/*) alt=${path#/usr} ;;
    *) alt=/usr$path ;;
  esac
  { dpkg -S "$path" 2>/dev/null || dpkg -S "$alt" 2>/dev/null; } | head -n 1 | sed 's/:.*//'
}
depends=$(dpkg-deb -f "${tools_deb[0]}" Depends | names_in)
needed=""
for exe in "$root"/usr/bin/*; do
  file -b "$exe" | grep -q '^ELF' || continue
  while read -r lib _ path _; do
    case "$path" in /*) ;; *) fail "$(basename "$exe") needs $lib, which is not found" ;; esac
    owner=$(owner_of "$path")
    [ -n "$owner" ] || fail "no installed package holds $path, which $(basename "$exe") loads"
    needed+="$owner"$'\n'
  done < <(ldd "$exe" | grep '=>' | grep -v 'linux-vdso')
done
needed=$(printf '%s' "$needed" | sed '/^$/d' | sort -u)
[ -n "$needed" ] || fail "no shared library found for the unpacked executables"
[ "$depends" = "$needed" ] || fail "Depends names
$depends
but the executables load the libraries of
$needed"

check_tools "$root/usr"
check_library "$root/usr"
# The unpacked skelvo flattens the example, and so does the unpacked library.
check_consumer "$root/usr" "$work/consumer" "$skelvo"
echo "Debian packages: $(basename "${tools_deb[0]}") (Depends: $(dpkg-deb -f "${tools_deb[0]}" Depends)), $(basename "${dev_deb[0]}")"
