#!/usr/bin/env bash
# The program's main job with embedded defaults: builds everything, starts the
# application server on a fresh SQLite demo database, and opens the desktop
# client on it. Without a display it runs the headless reconciliation report
# of the example statement instead, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

bin=$PWD/build/bin
dados=$PWD/build/demo
porta=${CONCILIACAO_PORTA:-2110}
extrato=$PWD/examples/extrato-237-exemplo.ofx
mkdir -p "$dados"
rm -f "$dados"/conciliacao.db*

"$bin/conciliacao-server" --db "sqlite:$dados/conciliacao.db" --port "$porta" --demo \
  2>"$dados/servidor.log" &
servidor=$!
trap 'kill "$servidor" 2>/dev/null; wait "$servidor" 2>/dev/null || true' EXIT

# Wait until the server answers (at most about 10 s).
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$porta") 2>/dev/null; then break; fi
  if ! kill -0 "$servidor" 2>/dev/null; then
    echo "O servidor não iniciou:" >&2
    cat "$dados/servidor.log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "Servidor de demonstração em 127.0.0.1:$porta (dados em $dados)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$bin/conciliacao" ]; then
  printf '[CONEXAO]\r\nhostname=127.0.0.1\r\nporta=%s\r\n' "$porta" >"$bin/conciliacao.ini"
  echo "Abrindo o cliente. Use \"Carregar arquivo\" e escolha $extrato"
  "$bin/conciliacao"
else
  echo "Sem tela disponível (DISPLAY vazio): executando o relatório de conciliação sem interface."
  "$bin/conciliacao-ofx" --servidor "127.0.0.1:$porta" "$extrato"
fi
