# Shared by the scripts that build libraries for another platform from
# Debian's own source packages into the cache (ci/mingw-deps.sh,
# ci/web-deps.sh). Sourced; `prefix` names the folder the libraries go to,
# `work` a scratch folder for their sources and builds, `jobs` how many to run.

# Installs the packages of the machine's archive that are missing; apt's
# talk goes to standard error, so that a script's standard output stays its
# answer.
install_missing() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}" >&2
}

# The source package and version an installed package was built from.
source_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }

# The lines of the running script between "# recipe NAME" and "# end NAME":
# a library is rebuilt when they change.
recipe() { sed -n "/^# recipe $1/,/^# end $1/p" "$0"; }

# True when the library NAME in the prefix was built under KEY.
have_key() { [ -f "$prefix/$1.key" ] && [ "$(cat "$prefix/$1.key")" = "$2" ]; }

# A private apt configuration in folder DIR, the machine's archives as source
# archives, so that `apt-get "${aptopts[@]}" source PKG=VERSION` works
# without touching the machine's own configuration. Sets `aptopts`.
private_source_apt() {
  local apt=$1 f
  rm -rf "$apt"
  mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial"
  : >"$apt/sources.list"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$f" >>"$apt/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/parts/$(basename "$f")"
  done
  aptopts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
           -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root")
  apt-get "${aptopts[@]}" update >&2
}

# Unpacks the source package SRC=VERSION into folder WORK and prints the
# folder it made.
unpack_source() {
  local work=$1 src=$2 name=${2%%=*}
  (cd "$work" && apt-get "${aptopts[@]}" source "$src") >&2
  find "$work" -maxdepth 1 -type d -name "$name-*" | head -1
}

# build_google_benchmark SRC=VERSION CONFIGURE...: Google Benchmark, static,
# from its source package, configured by the command CONFIGURE (cmake with
# a toolchain's options, or emcmake cmake) in folder $work and installed into
# the prefix. Its version comes from git where upstream builds it; Debian's
# build names it. A script's key for it takes this function's text too
# (`declare -f build_google_benchmark`), so that a change here rebuilds it.
build_google_benchmark() {
  local bm=$1 src version
  shift
  src=$(unpack_source "$work" "$bm")
  version=${bm#*=}
  version=${version%-*}
  "$@" -S "$src" -B "$work/benchmark-build" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DGIT_VERSION="$version" \
    -DBUILD_SHARED_LIBS=OFF -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_INSTALL_DOCS=OFF >&2
  cmake --build "$work/benchmark-build" -j"$jobs" >&2
  cmake --install "$work/benchmark-build" >&2
}
