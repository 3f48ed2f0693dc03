// The program's own pictures: message-kind pictures, the tool bar glyphs and
// the small glyphs of the message buttons. Drawn for this program (SVG in the
// resources, or painted here).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

#include "support/TiposMensagem.h"

namespace conciliacao::gui {

// The picture of a message kind, scaled proportionally into `caixa`.
// Empty for MsSimples.
QPixmap FiguraMensagem(TTipoMensagem tipo, QSize caixa);

// One of the drawings of the resources (":/atualizacao/baixar.svg"),
// scaled proportionally into `caixa` and centred.
QPixmap FiguraDesenho(const QString& recurso, QSize caixa);

// Glyph `indice` (0-11) of the message buttons, 16 x 16.
QIcon GlifoBotaoMensagem(int indice);

// Glyph `indice` (0-7) of the main window's commands: close, load file,
// connection, check entries, generate entry, refresh, suggestions, import.
QIcon GlifoAcao(int indice);
constexpr int kQuantidadeGlifosAcao = 8;

// Glyph `indice` (0-7) of the reconcile dialog: 0 money out, 1 money in,
// 2 reconcile, 3 tick all, 4 untick all, 5 close, 6 unused, 7 undo.
QIcon GlifoConferencia(int indice);
constexpr int kQuantidadeGlifosConferencia = 8;
// The connection dialog's "disconnect": a screen whose link is cut, so it
// never looks like the door of "Fechar".
QIcon GlifoDesconectar();

// A navigator glyph: 0 first, 1 previous page, 2 previous, 3 next, 4 next
// page, 5 last, 6 save bookmark, 7 go to bookmark, 8 filter.
QIcon GlifoNavegador(int indice);

}  // namespace conciliacao::gui
