#!/usr/bin/env bash
# Opens the two Debian packages of build/pacotes (scripts/package.sh) in a
# scratch folder and checks what an office would install: the programs run,
# the service and menu files are valid, the server from the package answers
# on loopback with a scratch SQLite database, and lintian finds no error.
#
# Without the packages it is skipped (exit 77), unless
# CONCILIACAO_PACOTES_OBRIGATORIOS=1 (scripts/test.sh), where that fails.
set -uo pipefail

pacotes=${1:?pasta dos pacotes}
cliente=$(ls "$pacotes"/conciliacao_*.deb 2>/dev/null | head -n 1)
servidor=$(ls "$pacotes"/conciliacao-servidor_*.deb 2>/dev/null | head -n 1)
if [ -z "$cliente" ] || [ -z "$servidor" ]; then
  echo "pacotes não encontrados em $pacotes (rode scripts/package.sh)"
  [ "${CONCILIACAO_PACOTES_OBRIGATORIOS:-0}" = 1 ] && exit 1
  exit 77
fi

falhas=0
ok() { echo "ok: $*"; }
falha() { echo "FALHA: $*"; falhas=$((falhas + 1)); }
confere() {  # confere DESCRIÇÃO COMANDO...
  local descricao=$1; shift
  if "$@"; then ok "$descricao"; else falha "$descricao"; fi
}

raiz=$(mktemp -d /tmp/conciliacao-pacotes.XXXXXX)
chmod 755 "$raiz"
servidor_pid=
encerra() {
  [ -n "$servidor_pid" ] && kill "$servidor_pid" 2>/dev/null && wait "$servidor_pid" 2>/dev/null
  rm -rf "$raiz"
}
trap encerra EXIT

dpkg-deb -x "$cliente" "$raiz/pkg" && dpkg-deb -x "$servidor" "$raiz/pkg" || { echo "dpkg-deb -x falhou"; exit 1; }
p=$raiz/pkg

# ---- What each package holds ------------------------------------------------------
for arquivo in \
    usr/bin/conciliacao usr/bin/conciliacao-ofx \
    usr/share/applications/conciliacao.desktop \
    usr/share/icons/hicolor/scalable/apps/conciliacao.svg \
    usr/share/icons/hicolor/48x48/apps/conciliacao.png \
    usr/share/icons/hicolor/256x256/apps/conciliacao.png \
    usr/share/conciliacao/Imagens/conciliacao.png \
    usr/share/man/man1/conciliacao.1.gz usr/share/man/man1/conciliacao-ofx.1.gz \
    usr/share/doc/conciliacao/copyright \
    usr/sbin/conciliacao-server usr/share/man/man8/conciliacao-server.8.gz \
    lib/systemd/system/conciliacao-servidor.service \
    etc/default/conciliacao-servidor \
    usr/share/doc/conciliacao-servidor/copyright; do
  [ -e "$p/$arquivo" ] || falha "falta /$arquivo"
done
ok "arquivos dos pacotes conferidos"

depende_cliente=$(dpkg-deb -f "$cliente" Depends)
for d in fonts-wine qt6-translations-l10n qt6-qpa-plugins libqt6widgets6 libc6; do
  [[ "$depende_cliente" == *"$d"* ]] || falha "conciliacao não depende de $d: $depende_cliente"
done
depende_servidor=$(dpkg-deb -f "$servidor" Depends)
for d in adduser libsqlite3-0 libpq5; do
  [[ "$depende_servidor" == *"$d"* ]] || falha "conciliacao-servidor não depende de $d: $depende_servidor"
done
ok "dependências"
controle=$raiz/controle
dpkg-deb -e "$servidor" "$controle"
confere "/etc/default/conciliacao-servidor é conffile" grep -qx /etc/default/conciliacao-servidor "$controle/conffiles"
confere "postinst cria o usuário de sistema" grep -q "adduser --system" "$controle/postinst"

# ---- The programs run -------------------------------------------------------------
confere "conciliacao --help" bash -c "QT_QPA_PLATFORM=offscreen '$p/usr/bin/conciliacao' --help | grep -q '^Uso: conciliacao'"
confere "conciliacao-ofx --help" bash -c "'$p/usr/bin/conciliacao-ofx' --help | grep -q '^Uso: conciliacao-ofx'"
confere "conciliacao-server --help" bash -c "'$p/usr/sbin/conciliacao-server' --help | grep -q '^uso: conciliacao-server'"
for pagina in usr/share/man/man1/conciliacao.1.gz usr/share/man/man1/conciliacao-ofx.1.gz usr/share/man/man8/conciliacao-server.8.gz; do
  confere "man $pagina sem avisos" bash -c "avisos=\$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l '$p/$pagina' 2>&1 >/dev/null); [ -z \"\$avisos\" ] || { echo \"\$avisos\"; false; }"
done

# The installed client's folder cannot be written by its users: its INI and
# logs go to the user's folders, its pictures come from /usr/share. Root
# writes anywhere, so as root the client runs as "nobody".
como=()
if [ "$(id -u)" = 0 ]; then como=(runuser -u nobody --); fi
pastas=$("${como[@]}" env HOME="$raiz/casa" XDG_CONFIG_HOME= XDG_DATA_HOME= CONCILIACAO_INI= \
  "$p/usr/bin/conciliacao" --pastas 2>&1)
esperado="ini: $raiz/casa/.config/conciliacao/conciliacao.ini
ini gravado: $raiz/casa/.config/conciliacao/conciliacao.ini
logs: $raiz/casa/.local/share/conciliacao/Logs/
imagens: $p/usr/share/conciliacao/Imagens/"
if [ "$pastas" = "$esperado" ]; then ok "cliente instalado usa as pastas do usuário"; else
  falha "cliente instalado: esperado
$esperado
obtido
$pastas"
fi

# ---- Menu entry and service ---------------------------------------------------------
if command -v desktop-file-validate >/dev/null; then
  confere "desktop-file-validate" desktop-file-validate "$p/usr/share/applications/conciliacao.desktop"
else
  falha "desktop-file-validate ausente (pacote desktop-file-utils)"
fi
unidade=$p/lib/systemd/system/conciliacao-servidor.service
if command -v systemd-analyze >/dev/null; then
  # Verified in a root of its own that has the system's units (the targets
  # the unit hangs on) and the package's program at ExecStart's path.
  v=$raiz/verifica
  mkdir -p "$v/lib/systemd" "$v/usr/sbin"
  cp -a /lib/systemd/system "$v/lib/systemd/"
  cp "$unidade" "$v/lib/systemd/system/"
  cp "$p/usr/sbin/conciliacao-server" "$v/usr/sbin/"
  saida=$(SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --root="$v" --man=no \
    /lib/systemd/system/conciliacao-servidor.service 2>&1)
  if [ $? -eq 0 ] && [ -z "$saida" ]; then ok "systemd-analyze verify"; else falha "systemd-analyze verify: $saida"; fi
else
  echo "pulado: systemd-analyze ausente (pacote systemd), a unidade não foi verificada"
fi
for chave in "User=conciliacao" "StateDirectory=conciliacao" "EnvironmentFile=-/etc/default/conciliacao-servidor" \
    "AmbientCapabilities=CAP_NET_BIND_SERVICE" "ProtectSystem=strict" "NoNewPrivileges=yes" \
    "PrivateTmp=yes" "Restart=on-failure"; do
  grep -qx "$chave" "$unidade" || falha "a unidade não tem $chave"
done
ok "opções da unidade"

# ---- The packaged server answers ------------------------------------------------------
# The options file read as systemd reads it, the database moved to a
# scratch folder and the port to a free one.
(
  set -a
  . "$p/etc/default/conciliacao-servidor"
  [ "$CONCILIACAO_BANCO" = sqlite:/var/lib/conciliacao/conciliacao.db ] &&
    [ "$CONCILIACAO_ENDERECO" = 127.0.0.1 ] && [ "$CONCILIACAO_PORTA" = 211 ]
) && ok "opções padrão: SQLite em /var/lib/conciliacao, 127.0.0.1, porta 211" || falha "opções padrão de /etc/default/conciliacao-servidor"

porta=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$raiz/dados"
"$p/usr/sbin/conciliacao-server" --db="sqlite:$raiz/dados/conciliacao.db" --listen=127.0.0.1 \
  --port="$porta" >"$raiz/servidor.log" 2>&1 &
servidor_pid=$!
resposta=$(python3 - "$porta" <<'PY'
import json, sys, time, urllib.request
url = "http://127.0.0.1:%s/datasnap/rest/TServerMethods1/GetDiretorio" % sys.argv[1]
for _ in range(100):
    try:
        pedido = urllib.request.Request(url, data=b'{"_parameters":[]}',
                                        headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(pedido, timeout=5) as r:
            print(json.load(r)["result"][0])
            break
    except OSError:
        time.sleep(0.1)
PY
)
if [ "$resposta" = "$raiz/dados/" ]; then ok "servidor do pacote responde na porta $porta"; else
  falha "servidor do pacote: resposta '$resposta'"; cat "$raiz/servidor.log"
fi
confere "banco SQLite criado com as tabelas" python3 -c "
import sqlite3, sys
n = sqlite3.connect('$raiz/dados/conciliacao.db').execute(\"select count(*) from sqlite_master where type='table'\").fetchone()[0]
sys.exit(0 if n > 0 else 1)"

# ---- lintian ------------------------------------------------------------------------
if command -v lintian >/dev/null; then
  if lintian --fail-on error --tag-display-limit 0 "$cliente" "$servidor" >"$raiz/lintian.log" 2>&1; then
    ok "lintian sem erros ($(grep -c '^W:' "$raiz/lintian.log") avisos)"
  else
    falha "lintian:"; cat "$raiz/lintian.log"
  fi
else
  falha "lintian ausente (pacote lintian)"
fi

echo "$falhas falhas"
[ "$falhas" = 0 ]
