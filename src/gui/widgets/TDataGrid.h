// A grid over an in-memory dataset: header, a filter row under it, the rows
// (several may be selected), footer summaries and a navigator bar.
//
// The filter row filters what the grid shows, not the dataset: the dataset's
// own filter belongs to the code that owns it. Summaries and the navigator
// work over the rows the grid shows.
#pragma once

#include <QTableView>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "widgets/TDataSetModel.h"

class QComboBox;
class QHBoxLayout;
class QToolButton;
class QMenu;

namespace conciliacao::gui {

// Conditions of the filter row.
enum class TOperadorFiltro {
  Igual, Diferente, Menor, MenorIgual, Maior, MaiorIgual, Parece, NaoParece, ComecaCom,
  NaoComecaCom, TerminaCom, NaoTerminaCom, Contem, NaoContem, Branco, NaoBranco
};
std::string TextoOperador(TOperadorFiltro op);

struct TCondicaoFiltro {
  TOperadorFiltro Operador = TOperadorFiltro::Igual;
  QString Valor;
};

enum class TTipoResumo { Soma, Contagem };
struct TResumoRodape {
  std::string Campo;   // the column whose field is summed or counted
  TTipoResumo Tipo = TTipoResumo::Soma;
  std::string Formato;  // ",0.00;-,0.00", "Qtd:0"
};

// Navigator buttons, in the order they are shown.
enum class TBotaoNavegador {
  Primeiro, PaginaAnterior, Anterior, Proximo, ProximaPagina, Ultimo, SalvarMarca, IrParaMarca,
  Filtrar
};
constexpr int kQuantidadeBotoesNavegador = 9;

// The look the program's grids share: header, lines, filter row, navigator.
QString EstiloGrade();

class TDataGrid : public QWidget {
  Q_OBJECT
 public:
  explicit TDataGrid(QWidget* parent = nullptr);
  ~TDataGrid() override;

  TDataSetModel* Modelo() const { return modelo_; }
  QTableView* Visao() const { return visao_; }
  void SetDataSet(TClientDataSet* dataset) { modelo_->SetDataSet(dataset); AtualizaTudo(); }
  void SetColunas(std::vector<TColunaGrade> colunas);
  void SetResumos(std::vector<TResumoRodape> resumos);
  // The model rows the footer's sums take in, of those shown; empty (the
  // default): every row shown. Counts take in every row shown.
  void SetLinhasDaSoma(std::function<bool(int linha)> conta) { linhas_da_soma_ = std::move(conta); }
  void SetMultiSelecao(bool multi);
  void SetEdicao(bool permitida);

  // Filter row.
  void SetLinhaFiltroVisivel(bool visivel);
  bool LinhaFiltroVisivel() const;
  void SetCondicao(int coluna, std::optional<TCondicaoFiltro> condicao);
  std::optional<TCondicaoFiltro> Condicao(int coluna) const;
  // Operators offered for a column, and the value list of its drop-down.
  std::vector<TOperadorFiltro> OperadoresDaColuna(int coluna) const;
  QStringList ListaValores(int coluna) const;
  // Whether model row `linha` passes the filter row.
  bool LinhaVisivel(int linha) const;
  int LinhasVisiveis() const;
  // 1-based place of model row `linha` among the rows shown; 0 when hidden.
  int PosicaoVisivel(int linha) const;

  // Footer.
  void SetRodapeVisivel(bool visivel);
  QString TextoResumo(int coluna) const;  // empty when the column has none

  // Navigator.
  void SetNavegadorVisivel(bool visivel);
  QToolButton* BotaoNavegador(TBotaoNavegador b) const;
  void Navega(TBotaoNavegador b);

  // Rows selected (model rows), in ascending order.
  std::vector<int> LinhasSelecionadas() const;

 signals:
  void ResumosMudaram();
  // The filter row was applied again: rows shown may have changed.
  void FiltroAplicado();
  // Enter on the current line (model row), while it is shown.
  void LinhaConfirmada(int linha);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct CelulaFiltro {
    QWidget* Caixa = nullptr;
    QToolButton* Operador = nullptr;
    QComboBox* Valor = nullptr;
    TOperadorFiltro Op = TOperadorFiltro::Igual;
  };

  void AtualizaTudo();
  // Re-reads every text of the filter row from the control-text table.
  void AplicaTextos();
  void PreencheLista(int coluna);
  void CriaLinhaFiltro();
  void PosicionaLinhaFiltro();
  void AplicaFiltro();
  void AtualizaRodape();
  void AoCursorMudar(int linha);
  void AoValorFiltroMudar(int coluna);
  int PassoPagina() const;
  int LinhaVisivelAPartir(int linha, int direcao, int pulos) const;

  TDataSetModel* modelo_;
  QTableView* visao_;
  QWidget* linha_filtro_;
  QWidget* rodape_;
  QWidget* navegador_;
  std::vector<CelulaFiltro> celulas_;
  std::vector<std::optional<TCondicaoFiltro>> condicoes_;
  std::vector<TResumoRodape> resumos_;
  std::function<bool(int linha)> linhas_da_soma_;
  std::vector<QToolButton*> botoes_nav_;
  std::optional<TClientDataSet::TBookmark> marca_;
  bool sincronizando_ = false;
  bool preenchendo_filtro_ = false;
};

}  // namespace conciliacao::gui
