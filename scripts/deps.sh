# Sourced by the scripts: installs the Debian packages the build needs, once.
KV_PACKAGES="cmake g++ g++-multilib make libgtest-dev libgmock-dev libbenchmark-dev uuid-dev
  libsqlite3-dev unixodbc unixodbc-dev libsqliteodbc libdbd-xbase-perl python3-dbf clang"
# The record engine's interoperability tests also read with dbfread.
KV_PACKAGES="$KV_PACKAGES python3-dbfread"
# clang links the fuzz target against its fuzzer runtime, which apt only recommends.
KV_PACKAGES="$KV_PACKAGES libclang-rt-dev"
# The data-access layer is proven against PostgreSQL's ODBC driver on a cluster
# the tests start; XML is written with libxml2 and checked with xmllint.
KV_PACKAGES="$KV_PACKAGES postgresql odbc-postgresql libxml2-dev libxml2-utils"
# The SQL parse check runs on node; Debian's packages serve where no node is
# installed (a node from elsewhere brings its own npm and is kept).
command -v node >/dev/null 2>&1 || KV_PACKAGES="$KV_PACKAGES nodejs"
command -v npm >/dev/null 2>&1 || KV_PACKAGES="$KV_PACKAGES npm"
# The installed copy is built against with pkg-config as well as with CMake.
KV_PACKAGES="$KV_PACKAGES pkgconf"

# Parallel jobs for builds and tests; KV_JOBS lowers it when several builds share a machine.
kv_jobs() { echo "${KV_JOBS:-$(nproc)}"; }

kv_install_deps() {
  local missing=""
  for p in $KV_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Missing packages:$missing; install them as root (apt-get install$missing)" >&2
      return 1
    fi
    sudo="sudo"
  fi
  echo "Installing:$missing" >&2
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null || return 1
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null || return 1
}

# kv_install_sql_grammars BUILD_DIR: the pinned SQL grammars of the parse check
# (tests/sqlcheck/package-lock.json) go into BUILD_DIR/sqlcheck, once per lock.
kv_install_sql_grammars() {
  local dir="$1/sqlcheck" src="$KV_ROOT/tests/sqlcheck"
  if [ -d "$dir/node_modules/antlr4ts-sql" ] && cmp -s "$src/package-lock.json" "$dir/installed.lock"; then
    return 0
  fi
  mkdir -p "$dir"
  cp "$src/package.json" "$src/package-lock.json" "$dir/"
  rm -f "$dir/installed.lock"
  if ! (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >npm.log 2>&1); then
    tail -n 40 "$dir/npm.log" >&2
    echo "installing the SQL grammars failed; the log is in $dir/npm.log" >&2
    return 1
  fi
  cp "$src/package-lock.json" "$dir/installed.lock"
}

# kv_build DIR [cmake options...]: configure and build quietly; the log is shown on failure.
kv_build() {
  local dir="$1"; shift
  local log="$dir/build.log"
  mkdir -p "$dir"
  if ! { cmake -S "$KV_ROOT" -B "$dir" "$@" && cmake --build "$dir" -j "$(kv_jobs)"; } >"$log" 2>&1; then
    tail -n 80 "$log" >&2
    echo "build failed; the whole log is in $log" >&2
    return 1
  fi
}
