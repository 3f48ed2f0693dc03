/*
 * Produces the program's pictures and glyphs, either by rendering SVG files from the compiled-in
 * resources or by painting vector shapes in code. SVG pictures go through RenderizaSvg, which
 * first makes sure the resource bundle is registered and then centres the drawing in the requested
 * box; icons made from SVG carry a 16 and a 32 pixel rendering. Painted glyphs go through Desenha,
 * which hands each drawing a painter on a 64 x 64 canvas scaled by 4, so every shape is written in
 * a 16 x 16 coordinate space, and then shrinks the result to 16 and 32 pixels. Small helpers for
 * pens, ticks, crosses and triangle arrows are shared by the glyph sets.
 */
#include "ui/Figuras.h"

#include <QPainter>
#include <cmath>
#include <QPainterPath>
#include <QSvgRenderer>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this global helper, which
// GaranteRecursos calls.
static void InicializaRecursosConciliacao() { Q_INIT_RESOURCE(conciliacao); }

namespace conciliacao::gui {

namespace {

void GaranteRecursos() {
  // The function-local static is initialised once, on the first call, so the resources are
  // registered before the first SVG is loaded and never registered again.
  static const bool feito = [] {
    InicializaRecursosConciliacao();
    return true;
  }();
  (void)feito;
}

// Always returns a pixmap of exactly `tamanho`, transparent wherever the drawing does not reach; a
// missing or unreadable SVG gives a fully transparent pixmap of that size, not a null one.
QPixmap RenderizaSvg(const QString& caminho, QSize tamanho) {
  GaranteRecursos();
  QSvgRenderer svg(caminho);
  QPixmap pm(tamanho);
  pm.fill(Qt::transparent);
  if (!svg.isValid()) return pm;
  QSizeF natural = svg.defaultSize();
  // The SVG's own size becomes the largest size of the same shape that fits the box: a 48 x 32
  // drawing in a 16 x 16 box becomes 16 x 10.67.
  natural.scale(tamanho, Qt::KeepAspectRatio);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Centres the scaled drawing: for that 16 x 10.67 drawing the offset is (0, 2.67).
  const QRectF alvo((tamanho.width() - natural.width()) / 2.0,
                    (tamanho.height() - natural.height()) / 2.0, natural.width(), natural.height());
  svg.render(&p, alvo);
  return pm;
}

QIcon IconeSvg(const QString& caminho) {
  QIcon icone;
  // Both sizes are added so the icon has a sharp rendering for 16-pixel buttons and for larger
  // ones.
  icone.addPixmap(RenderizaSvg(caminho, QSize(16, 16)));
  icone.addPixmap(RenderizaSvg(caminho, QSize(32, 32)));
  return icone;
}

// Paints a 16 x 16 glyph at 4x and scales down for smooth edges.
template <typename F>
QIcon Desenha(F desenho) {
  // At a scale of 4 a coordinate of 8 lands on pixel 32 of this canvas.
  QPixmap grande(64, 64);
  grande.fill(Qt::transparent);
  {
    QPainter p(&grande);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(4, 4);
    desenho(p);
  }
  QIcon icone;
  icone.addPixmap(grande.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  icone.addPixmap(grande.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  return icone;
}

QPen Caneta(const QColor& cor, double largura) {
  // Round caps and joins keep the ends and corners of short, thick strokes soft at this size.
  return QPen(cor, largura, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A tick in the 16-unit space; `dx` shifts it sideways so that two ticks can overlap, as in glyphs
// 7 and 9.
void Visto(QPainter& p, const QColor& cor, double dx = 0) {
  p.setPen(Caneta(cor, 2.4));
  p.drawPolyline(QPolygonF({QPointF(2.5 + dx, 8.5), QPointF(6 + dx, 12), QPointF(13.5 + dx, 3.5)}));
}

// A cross centred on (8 + dx, 8) with arms reaching 4.5 * tam from the centre: with tam 0.7 the
// lines run from 4.85 to 11.15.
void Xis(QPainter& p, const QColor& cor, double dx = 0, double tam = 1.0) {
  p.setPen(Caneta(cor, 2.4));
  const double a = 8 - 4.5 * tam, b = 8 + 4.5 * tam;
  p.drawLine(QPointF(a + dx, a), QPointF(b + dx, b));
  p.drawLine(QPointF(b + dx, a), QPointF(a + dx, b));
}

// A filled triangle 5 units wide and 9 tall (y 3.5 to 12.5) starting at `x`: pointing right, its
// base is at x and its tip at x + 5; pointing left, the other way round. The outline is the fill
// colour darkened.
void Seta(QPainter& p, const QColor& cor, bool direita, double x) {
  QPainterPath seta;
  if (direita) {
    seta.moveTo(x, 3.5);
    seta.lineTo(x + 5, 8);
    seta.lineTo(x, 12.5);
  } else {
    seta.moveTo(x + 5, 3.5);
    seta.lineTo(x, 8);
    seta.lineTo(x + 5, 12.5);
  }
  seta.closeSubpath();
  p.setPen(Caneta(cor.darker(140), 0.8));
  p.setBrush(cor);
  p.drawPath(seta);
}

}  // namespace

// Each message kind maps to one SVG in the resources; MsSimples, and any value matching no case,
// falls through to a null pixmap.
QPixmap FiguraMensagem(TTipoMensagem tipo, QSize caixa) {
  switch (tipo) {
    case TTipoMensagem::MsAtencao: return RenderizaSvg(":/mensagens/atencao.svg", caixa);
    case TTipoMensagem::MsErro: return RenderizaSvg(":/mensagens/erro.svg", caixa);
    case TTipoMensagem::MsInformacao: return RenderizaSvg(":/mensagens/informa.svg", caixa);
    case TTipoMensagem::MsConfirmacao: return RenderizaSvg(":/mensagens/confirma.svg", caixa);
    case TTipoMensagem::MsSimples: break;
  }
  return QPixmap();
}

QPixmap FiguraDesenho(const QString& recurso, QSize caixa) { return RenderizaSvg(recurso, caixa); }

// Indices 0 to 10 each draw their own glyph; any other index, negative ones included, gets the
// plain grey rounded square.
QIcon GlifoBotaoMensagem(int indice) {
  // The drawings capture these colours by reference, which works only because Desenha runs each
  // drawing at once, before this function returns.
  const QColor verde(30, 140, 40), vermelho(200, 30, 30), azul(30, 90, 190), cinza(90, 90, 90);
  switch (indice) {
    case 0: return Desenha([&](QPainter& p) { Visto(p, verde); });
    case 1: return Desenha([&](QPainter& p) { Xis(p, vermelho); });
    case 2:
      return Desenha([&](QPainter& p) {
        p.setPen(Caneta(verde.darker(130), 1));
        p.setBrush(QColor(220, 245, 220));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(Caneta(verde, 2));
        p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5.5)}));
      });
    case 3:
      return Desenha([&](QPainter& p) {
        p.setPen(Caneta(vermelho, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.drawLine(QPointF(4, 12), QPointF(12, 4));
      });
    case 4:
      return Desenha([&](QPainter& p) {
        QPolygonF oct;
        for (int i = 0; i < 8; ++i) {
          // Vertices at 22.5 + 45 * i degrees leave flat edges at the top, bottom and sides: an
          // octagon of radius 7 around (8, 8).
          const double ang = (22.5 + 45 * i) * 3.14159265 / 180;
          oct << QPointF(8 + 7 * std::cos(ang), 8 + 7 * std::sin(ang));
        }
        p.setPen(Caneta(vermelho.darker(150), 0.8));
        p.setBrush(vermelho);
        p.drawPolygon(oct);
        p.setPen(Caneta(Qt::white, 1.6));
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
      });
    case 5:
      return Desenha([&](QPainter& p) {
        p.setPen(Caneta(azul, 2));
        p.setBrush(Qt::NoBrush);
        // Qt arc angles are in sixteenths of a degree: the arc starts at 100 degrees and runs 290
        // degrees counter-clockwise, leaving a gap near the top where the arrow head is drawn.
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 100 * 16, 290 * 16);
        QPainterPath ponta;
        ponta.moveTo(7.5, 0.5);
        ponta.lineTo(11, 3);
        ponta.lineTo(7.5, 5.5);
        ponta.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(azul);
        p.drawPath(ponta);
      });
    case 6:
      return Desenha([&](QPainter& p) {
        Seta(p, cinza, true, 2);
        Seta(p, cinza, true, 7);
        p.setPen(Caneta(cinza, 1.6));
        p.drawLine(QPointF(14, 3.5), QPointF(14, 12.5));
      });
    case 7:
      return Desenha([&](QPainter& p) {
        Visto(p, azul, -1.5);
        Visto(p, azul.lighter(130), 1.5);
      });
    case 8:
      return Desenha([&](QPainter& p) {
        Xis(p, vermelho.lighter(130), -2, 0.7);
        Xis(p, vermelho, 2, 0.7);
      });
    case 9:
      return Desenha([&](QPainter& p) {
        Visto(p, verde.lighter(140), -1.5);
        Visto(p, verde, 1.5);
      });
    case 10:
      return Desenha([&](QPainter& p) {
        p.setPen(Caneta(azul.darker(130), 0.8));
        p.setBrush(azul);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        // Pixel size 11 is in the painter's scaled units, so the question mark comes out 44 pixels
        // tall on the 64-pixel canvas.
        QFont f("DejaVu Sans");
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, "?");
      });
    default:
      return Desenha([&](QPainter& p) {
        p.setPen(Caneta(cinza, 1));
        p.setBrush(QColor(235, 235, 235));
        p.drawRoundedRect(QRectF(2, 2, 12, 12), 2, 2);
      });
  }
}

QIcon GlifoAcao(int indice) {
  // The array is sized by the constant, so adding a glyph means growing both the constant and this
  // list.
  static const char* const kArquivos[kQuantidadeGlifosAcao] = {
      ":/acoes/fechar.svg", ":/acoes/carregar.svg", ":/acoes/conexao.svg",
      ":/acoes/conferir.svg", ":/acoes/gerar.svg",  ":/acoes/atualizar.svg",
      ":/acoes/sugestoes.svg", ":/acoes/importar.svg"};
  // Any index outside 0 to kQuantidadeGlifosAcao - 1 gives a null icon.
  if (indice < 0 || indice >= kQuantidadeGlifosAcao) return QIcon();
  return IconeSvg(kArquivos[indice]);
}

// Indices 0 to 5, 7 and 8 are drawn; index 5 reuses the close glyph of the main window's commands,
// and 6 or any other index gives a null icon.
QIcon GlifoConferencia(int indice) {
  const QColor verde(30, 140, 40), vermelho(200, 30, 30), azul(40, 90, 170);
  // A tick box, ticked or not.
  auto caixa = [](QPainter& p, bool marcada, const QColor& cor) {
    p.setPen(Caneta(QColor(70, 70, 70), 1.0));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(1.5, 3.5, 10, 10), 1.5, 1.5);
    // The second box is drawn over the first, up and to the right, and the tick falls inside it.
    p.drawRoundedRect(QRectF(4.5, 1.5, 10, 10), 1.5, 1.5);
    if (marcada) {
      p.setPen(Caneta(cor, 1.8));
      p.drawPolyline(QPolygonF({QPointF(6.5, 6.5), QPointF(8.8, 9), QPointF(13, 3.8)}));
    }
  };
  // An arrow pointing up (money in) or down (money out).
  auto vertical = [](QPainter& p, const QColor& cor, bool sobe) {
    QPainterPath seta;
    // The shoulders are at y 8 either way; sobe puts the tip at y 2 and the shaft's end at 14,
    // otherwise the tip is at 14 and the shaft's end at 2.
    const double y0 = sobe ? 2 : 14, y1 = sobe ? 8 : 8, y2 = sobe ? 14 : 2;
    seta.moveTo(8, y0);
    seta.lineTo(13.5, y1);
    seta.lineTo(10.2, y1);
    seta.lineTo(10.2, y2);
    seta.lineTo(5.8, y2);
    seta.lineTo(5.8, y1);
    seta.lineTo(2.5, y1);
    seta.closeSubpath();
    p.setPen(Caneta(cor.darker(140), 0.8));
    p.setBrush(cor);
    p.drawPath(seta);
  };
  switch (indice) {
    case 0: return Desenha([&](QPainter& p) { vertical(p, vermelho, false); });
    case 1: return Desenha([&](QPainter& p) { vertical(p, verde, true); });
    case 2:
      return Desenha([&](QPainter& p) {
        // Two links joined: the entry and the line.
        p.setPen(Caneta(azul, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 5, 8, 6), 3, 3);
        p.drawRoundedRect(QRectF(6.5, 5, 8, 6), 3, 3);
        Visto(p, verde, 0);
      });
    case 3: return Desenha([&](QPainter& p) { caixa(p, true, verde); });
    case 4: return Desenha([&](QPainter& p) { caixa(p, false, verde); });
    case 5: return GlifoAcao(0);
    case 8:
      return Desenha([&](QPainter& p) {
        // A clock: when and by whom.
        p.setPen(Caneta(azul, 1.5));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.drawPolyline(QPolygonF({QPointF(8, 4.5), QPointF(8, 8), QPointF(11, 9.5)}));
      });
    case 7:
      return Desenha([&](QPainter& p) {
        // A curved arrow going back.
        QPainterPath arco;
        arco.moveTo(4, 7);
        arco.cubicTo(6, 2.5, 14, 3, 13.5, 9);
        arco.cubicTo(13, 13, 8, 14, 6, 12.5);
        p.setPen(Caneta(vermelho, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arco);
        QPainterPath ponta;
        ponta.moveTo(1.5, 3.5);
        ponta.lineTo(7, 6.5);
        ponta.lineTo(2, 9.5);
        ponta.closeSubpath();
        p.setPen(Caneta(vermelho.darker(140), 0.8));
        p.setBrush(vermelho);
        p.drawPath(ponta);
      });
    default: break;
  }
  return QIcon();
}
QIcon GlifoDesconectar() { return IconeSvg(":/acoes/desconectar.svg"); }

QIcon GlifoNavegador(int indice) {
  const QColor azul(40, 90, 170);
  switch (indice) {
    case 0:
      return Desenha([&](QPainter& p) {
        p.setPen(Caneta(azul, 1.6));
        p.drawLine(QPointF(4, 3.5), QPointF(4, 12.5));
        Seta(p, azul, false, 6);
      });
    case 1:
      return Desenha([&](QPainter& p) {
        Seta(p, azul, false, 3);
        Seta(p, azul, false, 8);
      });
    case 2: return Desenha([&](QPainter& p) { Seta(p, azul, false, 5.5); });
    case 3: return Desenha([&](QPainter& p) { Seta(p, azul, true, 5.5); });
    case 4:
      return Desenha([&](QPainter& p) {
        Seta(p, azul, true, 3);
        Seta(p, azul, true, 8);
      });
    case 5:
      return Desenha([&](QPainter& p) {
        Seta(p, azul, true, 5);
        p.setPen(Caneta(azul, 1.6));
        p.drawLine(QPointF(12, 3.5), QPointF(12, 12.5));
      });
    case 6:
    case 7:
      // `indice` is captured by value to choose the fill: red for 6, orange for 7.
      return Desenha([&, indice](QPainter& p) {
        QPainterPath marca;
        marca.moveTo(4, 1.5);
        marca.lineTo(12, 1.5);
        marca.lineTo(12, 14.5);
        marca.lineTo(8, 11);
        marca.lineTo(4, 14.5);
        marca.closeSubpath();
        p.setPen(Caneta(QColor(150, 30, 30), 0.8));
        p.setBrush(indice == 6 ? QColor(220, 60, 60) : QColor(240, 160, 60));
        p.drawPath(marca);
      });
    // Index 8 and any index that matches no case get the funnel.
    default:
      return Desenha([&](QPainter& p) {
        QPainterPath funil;
        funil.moveTo(1.5, 2.5);
        funil.lineTo(14.5, 2.5);
        funil.lineTo(9.5, 8.5);
        funil.lineTo(9.5, 14);
        funil.lineTo(6.5, 12.5);
        funil.lineTo(6.5, 8.5);
        funil.closeSubpath();
        p.setPen(Caneta(QColor(60, 60, 60), 0.8));
        p.setBrush(QColor(250, 210, 80));
        p.drawPath(funil);
      });
  }
}

}  // namespace conciliacao::gui
