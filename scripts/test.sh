#!/usr/bin/env bash
# Installs what the tests need, builds, makes the Debian packages, starts
# throw-away PostgreSQL clusters for the server's PostgreSQL tests, runs every
# test with ctest, runs the core and server tests again built with the
# sanitizers (build-asan/), fuzzes each fuzz target for a minute, and stops
# the clusters again.
set -euo pipefail
cd "$(dirname "$0")/.."
WITH_POSTGRESQL=1 bash scripts/install-deps.sh
bash scripts/build.sh
# The packages are opened and tried by the test Pacotes.Conteudo.
bash scripts/package.sh >/dev/null
export CONCILIACAO_PACOTES_OBRIGATORIOS=1
# Only the tests, the programs they start and the fuzz targets: no client,
# no benchmarks.
bash scripts/build-sanitized.sh --target help >/dev/null
mapfile -t sanitized < <(cmake --build build-asan --target help | grep -oE '^(test|fuzz)_[A-Za-z0-9_]+')
bash scripts/build-sanitized.sh --target "${sanitized[@]}"

pg_dirs=()
cleanup() {
  for dir in "${pg_dirs[@]}"; do
    runuser -u postgres -- "$pg_bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"
  done
}
trap cleanup EXIT

# Starts a throw-away cluster on a free port: its folder in cluster_dir, its
# URL in cluster_url.
start_cluster() {
  cluster_dir=$(mktemp -d /tmp/conciliacao-pg.XXXXXX)
  pg_dirs+=("$cluster_dir")
  chown postgres "$cluster_dir"
  local port
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 20000))
    ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  done
  runuser -u postgres -- "$pg_bin/initdb" -D "$cluster_dir/data" -A trust -U postgres >/dev/null
  runuser -u postgres -- "$pg_bin/pg_ctl" -D "$cluster_dir/data" -l "$cluster_dir/log" -w \
    -o "-p $port -k $cluster_dir -c listen_addresses=127.0.0.1" start >/dev/null
  cluster_url="postgresql://postgres@127.0.0.1:$port/postgres"
}

pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -n "$pg_bin" ] && [ "$(id -u)" = 0 ] && id postgres >/dev/null 2>&1; then
  start_cluster
  export CONCILIACAO_PG_URL="$cluster_url"
  echo "PostgreSQL de teste em $cluster_url"
  # A second cluster for the test that restarts the database under the
  # server, so that the tests running beside it keep theirs.
  start_cluster
  export CONCILIACAO_PG_RESTART_URL="$cluster_url"
  export CONCILIACAO_PG_RESTART="runuser -u postgres -- $pg_bin/pg_ctl -D $cluster_dir/data -l $cluster_dir/log -w -m fast restart >/dev/null"
else
  echo "PostgreSQL indisponível: os testes de PostgreSQL serão pulados"
fi

(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 300)

echo "Testes com AddressSanitizer e UndefinedBehaviorSanitizer (build-asan)"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-asan && ctest --output-on-failure -j"$(nproc)" --timeout 600)

bash scripts/fuzz.sh 60
