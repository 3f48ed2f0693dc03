#!/usr/bin/env bash
# Pictures of the desktop client as an operator sees it, under a real window
# manager: a virtual screen (Xvfb) with openbox, the demo server, the client
# driven with xdotool and the screen taken with ImageMagick's import.
#   scripts/capturas.sh [folder]      (default docs/screenshots)
# Needs the build (scripts/build.sh) and WITH_CAPTURAS=1 scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
destino=$(realpath -m "${1:-docs/screenshots}")
bin=$PWD/build/bin
trabalho=$(mktemp -d)
porta=${CONCILIACAO_PORTA:-2111}
tela=${CONCILIACAO_TELA:-:97}
mkdir -p "$destino" "$trabalho/extratos"
cp examples/extrato-237-longo.ofx "$trabalho/extratos/"

pids=()
encerra() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$trabalho"
}
trap encerra EXIT

Xvfb "$tela" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$tela
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)

"$bin/conciliacao-server" --db "sqlite:$trabalho/conciliacao.db" --port "$porta" --demo \
  >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$porta") 2>/dev/null && break; sleep 0.1; done

# The client reads its INI beside the program: a copy of the program in the
# scratch folder keeps the build's own INI untouched.
cp "$bin/conciliacao" "$trabalho/"
cp -r "$bin/Imagens" "$trabalho/" 2>/dev/null || true
# Conferir opens on a window of four days either side of the line's date.
printf '[CONEXAO]\r\nhostname=127.0.0.1\r\nporta=%s\r\n[EXTRATO]\r\npasta=%s\r\n[CONFERENCIA]\r\ndias=4\r\n' \
  "$porta" "$trabalho/extratos" >"$trabalho/conciliacao.ini"
"$trabalho/conciliacao" >/dev/null 2>&1 &
pids+=($!)

janela=
for _ in $(seq 100); do
  janela=$(xdotool search --onlyvisible --name '^Conciliação Bancária$' 2>/dev/null | head -1) || true
  [ -n "$janela" ] && break
  sleep 0.2
done
[ -n "$janela" ] || { echo "A janela do cliente não apareceu" >&2; exit 1; }
sleep 3  # the splash's pause and the lookups' loading

captura() { sleep "${2:-0.8}"; import -window root "$destino/$1"; echo "$destino/$1"; }

# "Carregar arquivo" by its Alt+letter: the file dialog opens in the folder of
# the last statement.
xdotool windowactivate --sync "$janela"
xdotool key --window "$janela" alt+c
sleep 1.5
captura dialogo-arquivo.png
xdotool type --delay 20 "extrato-237-longo.ofx"
xdotool key Return
sleep 2
# A blue line current, in the middle of the statement.
for _ in 1 2 3; do xdotool key --window "$janela" Down; done
captura janela-extrato-longo.png

# The operator menu of the filter row over "Descrição".
xdotool mousemove --window "$janela" "${CONCILIACAO_FILTRO_X:-291}" "${CONCILIACAO_FILTRO_Y:-103}" click 1
captura menu-filtro.png
xdotool key Escape

# The review of the statement's suggestions (F6), high-confidence ones ticked.
xdotool key --window "$janela" F6
captura sugestoes.png 1.5
xdotool key Escape

# Conferir (Enter) on the rent of 11/03, with its "Dias" box beside the
# list: the payments of 11/03 (the rent's amount, in blue) and of 15/03.
sleep 0.5
xdotool key --window "$janela" Down
xdotool key Return
captura conferir-dias.png 1.5

# Meanwhile another workstation (here the command line) reconciles entry 4
# with the rent. "Sugerir" ticks it on this stale screen, "Conciliar" is
# refused with who did it and when, and the grid is loaded again: green.
"$bin/conciliacao-ofx" --servidor "127.0.0.1:$porta" "$trabalho/extratos/extrato-237-longo.ofx" \
  --conciliar 240311000005 4 >/dev/null 2>&1
xdotool key alt+g
sleep 0.5
xdotool key alt+c
sleep 1
xdotool key Return
captura alterado-por-outra-estacao.png 1.5
xdotool key Return
captura recarregado-apos-recusa.png 1.5
# Who did it: "Histórico" (Alt+H) of the rent's line in Conferir.
xdotool key --window "$janela" Return
sleep 1.5
xdotool key alt+h
captura historico.png 1.5
xdotool key Escape
sleep 0.5
xdotool key Escape

# The window grown to most of the screen: the grid and the log take the room.
sleep 0.5
xdotool windowmove --sync "$janela" 0 0 || true
xdotool windowsize --sync "$janela" 1010 740 || true
captura janela-ampliada.png 1.5
