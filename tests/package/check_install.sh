#!/usr/bin/env bash
# cmake --install of a build into a temporary prefix: the tools, their manual
# pages, the library with its headers and CMake package; then a project of its
# own built against that prefix flattens the bundled example through the
# library, to the same bytes as the installed tool.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR
set -eu
build=${1:?usage: check_install.sh BUILD_DIR SOURCE_DIR}
src=${2:?usage: check_install.sh BUILD_DIR SOURCE_DIR}
. "$src/tests/package/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prefix=$work/prefix
quiet cmake --install "$build" --prefix "$prefix"
check_tools "$prefix"
check_library "$prefix"
[ -f "$prefix/share/doc/skelvo/copyright" ] || fail "share/doc/skelvo/copyright is not installed"
"$prefix/bin/skelvo" -v | grep -q "version: " || fail "the installed skelvo -v prints no version"
check_consumer "$prefix" "$work/consumer" "$prefix/bin/skelvo"
echo "installed tree in a temporary prefix: tools, pages, library and consumer project agree"
