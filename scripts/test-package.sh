#!/usr/bin/env bash
# The Debian packages as an integrator gets them: built with CPack from the
# tree (cmake/Packaging.cmake) with Debian's hardening flags, checked with
# lintian, installed with apt-get, used (the tool on the sample, GStreamer's
# view of the element, C and CMake hosts built against the -dev package),
# purged, and then nothing of them may be left. The machine is left as it
# was found, also when a step fails; a package of these names that someone
# else installed is never touched: the stage refuses to run over it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ pkgconf dpkg-dev file lintian gstreamer1.0-tools \
  gstreamer1.0-plugins-base
build=$PWD/build-package
work=$build/check
packages=(libgetindexofy16-1 libgetindexofy16-dev y16index gstreamer1.0-y16index)
fail() { echo "package: $*" >&2; exit 1; }

installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }
# Known to dpkg in any state but "not-installed": installed, half-installed
# or its configuration files left.
known() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) || return 1
  [ -n "$status" ] && [ "$status" != not-installed ]
}
for package in "${packages[@]}"; do
  ! known "$package" || fail "$package is on this machine already; not touching it (purge it first)"
done

echo "--- build"
# Debian's flags for packages, the hardening ones with them; CMake takes no
# CPPFLAGS, so they join the compilers' flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS
rm -rf "$build/debs" "$work"
mkdir -p "$work"
# Installed in /usr the library is on the loader's path: no rpath.
BUILD_DIR=$build bash scripts/build.sh -DY16INDEX_BUILD_TESTS=OFF -DY16INDEX_BUILD_EXAMPLES=OFF \
  -DY16INDEX_REQUIRE_ALL=ON -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_RPATH=ON >/dev/null
(cd "$build" && cpack -B "$build/debs" >/dev/null)
debs=()
for package in "${packages[@]}"; do
  deb=$(echo "$build/debs/${package}"_*.deb)
  [ -f "$deb" ] || fail "cpack made no package $package"
  debs+=("$deb")
done

echo "--- control fields"
header=include/GetIndexofY16.h
version=$(for part in MAJOR MINOR PATCH; do
  sed -n "s/^#define GETINDEXOFY16_VERSION_$part \([0-9]*\)$/\1/p" "$header"; done | paste -sd.)
for deb in "${debs[@]}"; do
  [ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] \
    || fail "$(basename "$deb") is not version $version-1, the header's"
done
# The library's dependents name it; dpkg-shlibdeps adds what they link besides.
for deb in "${debs[@]:1}"; do
  grep -q "libgetindexofy16-1 (= $version-1)" <<<"$(dpkg-deb -f "$deb" Depends)" \
    || fail "$(basename "$deb") does not depend on libgetindexofy16-1 $version-1"
done
grep -q 'libstdc++6' <<<"$(dpkg-deb -f "${debs[0]}" Depends)" \
  || fail "the library's package does not depend on the C++ runtime it links"
grep -q 'libgstreamer1.0-0' <<<"$(dpkg-deb -f "${debs[3]}" Depends)" \
  || fail "the element's package does not depend on GStreamer"

echo "--- lintian"
# Allowed, and why:
#   initial-upload-closes-no-bugs: the packages are not uploaded to Debian, so
#     no bug asks for them.
#   maintscript-calls-ldconfig: CPack writes the calls into the library's
#     postinst and postrm; the ldconfig trigger does the work, and the calls
#     only repeat it.
#   no-manual-page: the tool's manual is its --help and tools/y16index/README.md.
lintian --fail-on error,warning \
  --suppress-tags initial-upload-closes-no-bugs,maintscript-calls-ldconfig,no-manual-page "${debs[@]}"

# Every path the packages hold, and which of them are there before: those
# (the shared folders, /usr/lib and the like) may stay after the purge, and
# none of them may be a file, which the packages would take over.
for deb in "${debs[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$'
done | sort -u >"$work/paths"
while read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    echo "$path"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "$path is on this machine already; the packages would overwrite it"
  fi
done <"$work/paths" >"$work/there-before"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# deps.sh's lock: one apt at a time, whichever stage runs it.
lock=/tmp/y16index-apt.lock
[ -e "$lock" ] || : >"$lock"
exec 9<"$lock"
arch=$(dpkg --print-architecture)
installed_list() {
  dpkg-query -W -f='${db:Status-Status} ${Package}:${Architecture}\n' | awk '$1 == "installed" { print $2 }' | sort
}
# Purges what the stage installed: the packages, and what apt-get brought in
# for them (nothing, where the build's own packages were there).
purge() {
  local ours=() package
  for package in "${packages[@]}"; do
    ! known "$package" || ours+=("$package")
  done
  [ ! -f "$work/pulled-in" ] || mapfile -t -O "${#ours[@]}" ours <"$work/pulled-in"
  [ ${#ours[@]} -eq 0 ] && return
  flock 9
  $sudo apt-get purge -y -qq "${ours[@]}" >/dev/null
  flock -u 9
}
trap 'status=$?; purge || status=1; exit $status' EXIT

echo "--- install"
# The lock is held from one list to the other, so that the packages that
# appear between them are these and what they pulled in, nobody else's.
flock 9
installed_list >"$work/before"
$sudo apt-get install -y -qq "${debs[@]}" >/dev/null || install_failed=1
installed_list >"$work/after"
flock -u 9
comm -13 "$work/before" "$work/after" | grep -v -x -F -f <(printf "%s:$arch\n" "${packages[@]}") \
  >"$work/pulled-in" || true
[ -z "${install_failed:-}" ] || fail "apt-get could not install the packages"
[ ! -s "$work/pulled-in" ] || echo "apt-get also installed: $(paste -sd' ' "$work/pulled-in")"
for package in "${packages[@]}"; do
  installed "$package" || fail "$package is not installed"
done
for package in "${packages[@]}"; do dpkg -L "$package"; done | sort -u >"$work/listed"

echo "--- the installed tool"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch
[ -x /usr/bin/y16index ] || fail "the package put no /usr/bin/y16index"
resolved=$(ldd /usr/bin/y16index | awk '/libGetIndexofY16/ { print $3 }')
[ "$(readlink -f "$resolved")" = "$(readlink -f "$libdir/libGetIndexofY16.so.1")" ] \
  || fail "the installed tool does not load the installed library"
sample=(--csv --a "150,110,230,170" --b "300,200,380,280" --width 384 --height 288 samples/sequence.raw)
env -u LD_LIBRARY_PATH /usr/bin/y16index "${sample[@]}" >"$work/installed.csv"
"$build/tools/y16index/y16index" "${sample[@]}" >"$work/built.csv"
[ "$(wc -l <"$work/installed.csv")" -eq 5 ] || fail "the installed tool did not evaluate the four frames"
cmp -s "$work/installed.csv" "$work/built.csv" || fail "the installed tool's figures differ from the build's"
# Both modules load from the package's folder: the live one lists cameras,
# the PostgreSQL one gets as far as connecting.
env -u LD_LIBRARY_PATH /usr/bin/y16index --list-cameras >/dev/null || fail "the installed tool cannot load its live module"
if env -u LD_LIBRARY_PATH /usr/bin/y16index --width 384 --height 288 \
     --db "postgresql:///none?host=$work/no-server" samples/sequence.raw >/dev/null 2>"$work/db.err"; then
  fail "a results database with no server was taken"
fi
! grep -q "lacks its module" "$work/db.err" || fail "the installed tool cannot load its PostgreSQL module: $(cat "$work/db.err")"
grep -q "connection to server" "$work/db.err" || fail "the PostgreSQL module did not try to connect: $(cat "$work/db.err")"

echo "--- the installed element"
# A registry of our own and GStreamer's own folders only.
export GST_REGISTRY=$work/registry.bin
inspected=$(env -u GST_PLUGIN_PATH -u GST_PLUGIN_SYSTEM_PATH gst-inspect-1.0 y16index)
for field in "License *MIT/X11" "Version *$version"; do
  grep -q "^ *$field\$" <<<"$inspected" || fail "gst-inspect-1.0 y16index shows no '$field'"
done
# Through /lib or /usr/lib, one folder where /usr is merged.
plugin=$(awk '$1 == "Filename" { print $2 }' <<<"$inspected")
[ "$(readlink -f "$plugin")" = "$(readlink -f "$libdir/gstreamer-1.0/libgsty16index.so")" ] \
  || fail "GStreamer loads y16index from $plugin, not from the package"
env -u GST_PLUGIN_PATH -u GST_PLUGIN_SYSTEM_PATH gst-launch-1.0 -q videotestsrc num-buffers=2 \
  ! video/x-raw,format=GRAY16_LE,width=64,height=48 ! y16index ! fakesink

echo "--- hosts built against the -dev package"
# pkg-config and CMake find it in /usr with no path given.
env -u PKG_CONFIG_PATH pkg-config --exists GetIndexofY16 || fail "pkg-config does not find GetIndexofY16"
[ "$(env -u PKG_CONFIG_PATH pkg-config --modversion GetIndexofY16)" = "$version" ] \
  || fail "the pkg-config file is not version $version"
# shellcheck disable=SC2046 # pkg-config prints several flags
cc -std=c99 -pedantic -Wall -Wextra -Werror tests/install/c_host/host.c \
  $(env -u PKG_CONFIG_PATH pkg-config --cflags --libs GetIndexofY16) -o "$work/c_host"
env -u LD_LIBRARY_PATH "$work/c_host"
cmake -S tests/install/cpp_host -B "$work/cpp_host" -G Ninja >/dev/null
cmake --build "$work/cpp_host" >/dev/null
env -u LD_LIBRARY_PATH "$work/cpp_host/cpp_host"

echo "--- purge"
trap - EXIT
purge
for package in "${packages[@]}"; do
  ! known "$package" || fail "$package is still known to dpkg after the purge"
done
while read -r path; do
  if { [ -e "$path" ] || [ -L "$path" ]; } && ! grep -q -x -F "$path" "$work/there-before"; then
    echo "left after the purge: $path" >&2
    left=1
  fi
done <"$work/listed"
[ -z "${left:-}" ] || fail "the purge left files of the packages"
echo "package: passed"
