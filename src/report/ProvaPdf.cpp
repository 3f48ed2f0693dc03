/*
 * Draws a TProvaFechamento as an A4 PDF, one text line after another, using a QPainter on a
 * QPdfWriter. TAplicacaoParaDesenhar creates an offscreen QGuiApplication for the duration of the
 * call when the process has none, and afterwards restores the previous Qt message handler. The
 * linha lambda does all the layout: the left text takes 70% of the width, an optional
 * right-aligned value takes the other 30%, and it starts a new page, with a footer, before a line
 * would enter the band kept at the bottom.
 */
#include "ProvaPdf.h"

#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "log/uClassesUtil.h"

namespace conciliacao {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A GUI application for the length of the call when the program runs
// without one. The offscreen platform draws fonts without a display. Qt's
// own notes (a runtime folder not set, a painter that could not begin) are
// not the command line's output: what failed is told by our error.
class TAplicacaoParaDesenhar {
 public:
  TAplicacaoParaDesenhar() {
    // When an application already exists nothing is created, and the destructor does nothing
    // because aplicacao_ stays null.
    if (QCoreApplication::instance()) return;
    // Only critical and fatal messages reach stderr while the temporary application exists; debug,
    // info and warning messages are dropped.
    anterior_ = qInstallMessageHandler([](QtMsgType tipo, const QMessageLogContext&, const QString& texto) {
      if (tipo == QtCriticalMsg || tipo == QtFatalMsg) std::fprintf(stderr, "%s\n", texto.toLocal8Bit().constData());
    });
    // Static because QGuiApplication keeps references to argc and argv, which must stay valid for
    // as long as the application lives.
    static int argc = 3;
    static char nome[] = "conciliacao-ofx", opcao[] = "-platform", plataforma[] = "offscreen";
    static char* argv[] = {nome, opcao, plataforma, nullptr};
    aplicacao_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  ~TAplicacaoParaDesenhar() {
    if (!aplicacao_) return;
    // The application is destroyed before the old handler comes back, so messages printed during
    // teardown are filtered too.
    aplicacao_.reset();
    qInstallMessageHandler(anterior_);
  }
  TAplicacaoParaDesenhar(const TAplicacaoParaDesenhar&) = delete;
  TAplicacaoParaDesenhar& operator=(const TAplicacaoParaDesenhar&) = delete;

 private:
  std::unique_ptr<QGuiApplication> aplicacao_;
  QtMessageHandler anterior_ = nullptr;
};

}  // namespace

void EscreveProvaPdf(const TProvaFechamento& p, const std::string& arquivo) {
  // Declared first so it is destroyed last, after the painter and the writer that need it.
  const TAplicacaoParaDesenhar aplicacao;
  QPdfWriter pdf(Q(arquivo));
  pdf.setPageSize(QPageSize(QPageSize::A4));
  pdf.setResolution(300);
  pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
  pdf.setTitle(QString::fromUtf8("Conciliação bancária ") + Q(p.Conta));
  pdf.setCreator(QString::fromUtf8("Conciliação Bancária"));
  QPainter pintor;
  if (!pintor.begin(&pdf)) throw std::runtime_error("não foi possível escrever " + arquivo);
  const QRect area = pintor.viewport();
  const int largura = area.width();
  QFont normal("Tahoma", 10), negrito("Tahoma", 10, QFont::Bold), titulo("Tahoma", 14, QFont::Bold);
  pintor.setFont(normal);
  const int altura_linha = pintor.fontMetrics().height() * 13 / 10;
  int pagina = 1;
  int y = 0;
  auto rodape = [&] {
    pintor.setFont(normal);
    pintor.drawText(QRect(0, area.height() - altura_linha, largura, altura_linha), Qt::AlignRight,
                    QString::fromUtf8("Página %1").arg(pagina));
  };
  auto linha = [&](const QString& esquerda, const QString& direita = {}, const QFont* fonte = nullptr) {
    // The bottom two line heights are reserved for the footer; with an area 3000 high and 65-pixel
    // lines, a line starting at y 2806 would end at 2871, past 2870, so a new page begins.
    if (y + altura_linha > area.height() - 2 * altura_linha) {
      // The footer is drawn with the current page number before the page changes.
      rodape();
      pdf.newPage();
      ++pagina;
      y = 0;
    }
    pintor.setFont(fonte ? *fonte : normal);
    pintor.drawText(QRect(0, y, largura * 7 / 10, altura_linha), Qt::AlignLeft | Qt::AlignVCenter, esquerda);
    if (!direita.isEmpty())
      pintor.drawText(QRect(largura * 7 / 10, y, largura * 3 / 10, altura_linha), Qt::AlignRight | Qt::AlignVCenter,
                      direita);
    y += altura_linha;
  };
  linha(QString::fromUtf8("Conciliação Bancária"), {}, &titulo);
  y += altura_linha / 2;
  linha(QString::fromUtf8("Empresa: ") + Q(p.Empresa));
  linha(QString::fromUtf8("Banco: ") + Q(p.Banco) + QString::fromUtf8("   Conta: ") + Q(p.Conta) + " (" +
        Q(p.CodigoConta) + ")");
  linha(QString::fromUtf8("Período: ") + Q(DateToStr(p.Inicio)) + " a " + Q(DateToStr(p.Fim)));
  y += altura_linha / 2;
  // Without a statement balance, a note replaces the amount, and the difference further down shows
  // "-".
  linha("Saldo do extrato", p.TemSaldo ? Q(Reais(p.SaldoExtrato)) : QString::fromUtf8("sem saldo no extrato"));
  linha("Saldo do sistema", Q(Reais(p.SaldoSistema)));
  linha(QString::fromUtf8("(-) Lançamentos pendentes no sistema"), Q(Reais(p.SomaPendentesSistema)));
  linha(QString::fromUtf8("(+) Linhas do extrato sem lançamento"), Q(Reais(p.SomaPendentesExtrato)));
  linha(QString::fromUtf8("Diferença"), p.TemSaldo ? Q(Reais(p.Diferenca)) : QString("-"), &negrito);
  y += altura_linha / 2;
  linha(QString::fromUtf8("Lançamentos pendentes no sistema (%1)").arg(p.PendentesSistema.size()), {}, &negrito);
  for (const TPendenteSistema& s : p.PendentesSistema)
    linha(Q(DateToStr(s.Data)) + "   " + Q(s.Lancamento) + "   " + Q(s.Descricao), Q(Reais(s.Centavos)));
  linha("Total", Q(Reais(p.SomaPendentesSistema)), &negrito);
  y += altura_linha / 2;
  linha(QString::fromUtf8("Linhas do extrato sem lançamento (%1)").arg(p.PendentesExtrato.size()), {}, &negrito);
  for (const TPendenteExtrato& e : p.PendentesExtrato)
    linha(Q(DateToStr(e.Data)) + "   " + Q(e.ID) + "   " + Q(e.Descricao), Q(Reais(e.Centavos)));
  linha("Total", Q(Reais(p.SomaPendentesExtrato)), &negrito);
  y += altura_linha / 2;
  // A closed proof shows the situation text alone; an open one has "Situação: " in front of it.
  linha(Q(p.Fechamento ? SituacaoDoFechamento(p) : "Situação: " + SituacaoDoFechamento(p)), {}, &negrito);
  // The last page gets its footer here, because linha draws one only when it breaks a page.
  rodape();
  // end() finishes the document, and a failure there is reported as the same write error.
  if (!pintor.end()) throw std::runtime_error("não foi possível escrever " + arquivo);
}

}  // namespace conciliacao
