#!/usr/bin/env bash
# Installs what the tests need, builds, makes the Debian packages, starts a throw-away PostgreSQL cluster
# for the server's PostgreSQL tests, runs every test with ctest, and stops the
# cluster again.
set -euo pipefail
cd "$(dirname "$0")/.."
WITH_POSTGRESQL=1 bash scripts/install-deps.sh
bash scripts/build.sh
# The packages are opened and tried by the test Pacotes.Conteudo.
bash scripts/package.sh >/dev/null
export CONCILIACAO_PACOTES_OBRIGATORIOS=1

pg_dir=""
cleanup() {
  if [ -n "$pg_dir" ]; then
    runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg_dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$pg_dir"
  fi
}
trap cleanup EXIT

pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -n "$pg_bin" ] && [ "$(id -u)" = 0 ] && id postgres >/dev/null 2>&1; then
  pg_dir=$(mktemp -d /tmp/conciliacao-pg.XXXXXX)
  chown postgres "$pg_dir"
  pg_port=$((20000 + RANDOM % 20000))
  runuser -u postgres -- "$pg_bin/initdb" -D "$pg_dir/data" -A trust -U postgres >/dev/null
  runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/log" -w \
    -o "-p $pg_port -k $pg_dir -c listen_addresses=127.0.0.1" start >/dev/null
  export CONCILIACAO_PG_URL="postgresql://postgres@127.0.0.1:$pg_port/postgres"
  echo "PostgreSQL de teste na porta $pg_port"
else
  echo "PostgreSQL indisponível: os testes de PostgreSQL serão pulados"
fi

cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 300
