#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are not yet
# installed. Runs apt-get only when something is missing.
set -euo pipefail
missing=()
for package in "$@"; do
  [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" = "install ok installed" ] \
    || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# One apt at a time: stages that run side by side may both need packages.
lock=/tmp/y16index-apt.lock
$sudo flock "$lock" apt-get update -qq
$sudo flock "$lock" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
