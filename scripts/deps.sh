#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need; a no-op when all are present.
# `deps.sh demo` installs only what building the machine and tickhost needs.
# When another package manager is at work (unattended upgrades, a second CI step) it waits for it
# rather than failing.
set -euo pipefail
# librtaudio-dev (with libasound2-dev), cairo and FFTW are in the demo set too: the target tickhost
# builds its modules for `play` and the pictures with it.
packages=(build-essential cmake pkg-config libsndfile1-dev libcli11-dev libcairo2-dev libfftw3-dev
  librtaudio-dev libasound2-dev)
if [ "${1:-all}" != demo ]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    flac sox clang clang-format libclang-rt-14-dev
    lv2-dev liblilv-dev lilv-utils sordi jalv jackd2 libjack-jackd2-dev valgrind
    libmpfr-dev libx11-dev
  )
fi
lock_wait=600  # seconds
apt_get=(apt-get -o "DPkg::Lock::Timeout=$lock_wait")

# apt-get update takes the package lists' lock, which DPkg::Lock::Timeout does not cover: while
# another process holds it, try again, for as long as the dpkg lock would be waited for.
update_lists() {
  local waited=0 log
  until log=$($sudo env LC_ALL=C "${apt_get[@]}" update -qq 2>&1); do
    if ! grep -q "Could not get lock" <<<"$log" || ((waited >= lock_wait)); then
      printf '%s\n' "$log" >&2
      return 1
    fi
    echo "waiting for another package manager to release the package lists" >&2
    sleep 5
    waited=$((waited + 5))
  done
  if [ -n "$log" ]; then printf '%s\n' "$log" >&2; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  update_lists
  # Through env: sudo would drop the variable from its own environment.
  $sudo env DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" install -y -qq "${missing[@]}" >/dev/null
fi
