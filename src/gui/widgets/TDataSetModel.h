// Shows an in-memory dataset to Qt views: one row per row of the dataset's
// filtered view, one column per column description. Follows the dataset's change
// notifications and keeps the view's current row and the dataset's cursor in
// step (moving either moves the other).
//
// The dataset must outlive the model, or be detached first (SetDataSet(nullptr)).
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset/TClientDataSet.h"

namespace conciliacao::gui {

enum class TTipoEditor { Texto, Data, Calculadora, CaixaMarcar, ListaFiguras };

struct TFiguraLista {
  std::string Valor;  // the field's text that shows this picture
  QIcon Figura;
  std::string Descricao;
};

struct TColunaGrade {
  std::string Nome;     // component name, e.g. "tvConciliacaoValue"
  std::string Campo;    // field name
  std::string Titulo;   // header; empty = the field's display label
  int Largura = 0;      // pixels; 0 = default width
  TTipoEditor Editor = TTipoEditor::Texto;
  std::string FormatoExibicao;  // e.g. ",0.00;-,0.00"; empty = the field's own text
  bool Editavel = false;
  std::vector<TFiguraLista> Figuras;  // for ListaFiguras
};

// Per-cell look chosen by the grid's owner while drawing.
struct TEstiloCelula {
  QColor CorFonte;  // invalid = the default colour
  bool Negrito = false;
  QColor CorFundo;  // invalid = the row style
};

class TDataSetModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TDataSetModel(QObject* parent = nullptr);
  ~TDataSetModel() override;

  void SetDataSet(TClientDataSet* dataset);
  TClientDataSet* DataSet() const { return dataset_; }
  void SetColunas(std::vector<TColunaGrade> colunas);
  const std::vector<TColunaGrade>& Colunas() const { return colunas_; }
  // The words the cells of field `campo` show for its texts, e.g. "Crédito"
  // for "CREDIT"; an empty function shows the texts themselves. The dataset
  // keeps its values; the filter row and its value list work on the words.
  using TExibicao = std::function<std::string(std::string_view)>;
  void DefineExibicao(const std::string& campo, TExibicao exibicao);
  // Whether editable columns accept edits at all (the view's editing switch).
  void SetEdicaoPermitida(bool permitida);

  // Row styles for alternating rows: rows 0, 2, 4 … take `par`, the others `impar`.
  void SetEstilosLinha(QColor impar, QColor par);
  // The place of each row among the rows a view shows, which picks its row
  // style; without it, the row number.
  void SetOrdemLinhas(std::vector<int> ordem);
  // Called for every cell shown; fills the style. Empty = no custom drawing.
  using TDesenhoCelula = std::function<void(int linha, int coluna, TEstiloCelula&)>;
  void SetDesenhoCelula(TDesenhoCelula desenho);
  bool TemDesenhoCelula() const { return static_cast<bool>(desenho_); }

  // The field under column `coluna`, or null when the dataset has none.
  TField* CampoDaColuna(int coluna) const;
  // The value of a cell as the dataset holds it.
  Variant Valor(int linha, int coluna) const;
  // The text a cell shows.
  QString Texto(int linha, int coluna) const;

  // Moves the dataset's cursor to `linha` (0-based); no-op when already there.
  void MoveCursor(int linha);
  // The dataset's current row, 0-based; -1 when empty or closed.
  int LinhaAtual() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 signals:
  // The dataset's cursor moved (0-based row, -1 when none).
  void CursorMudou(int linha);

 private:
  void AoNotificar(TDataEvent evento);
  void Desconecta();

  TClientDataSet* dataset_ = nullptr;
  int ouvinte_ = -1;
  std::vector<TColunaGrade> colunas_;
  std::map<std::string, TExibicao> exibicoes_;
  bool edicao_permitida_ = false;
  QColor estilo_impar_ = Qt::white;
  QColor estilo_par_ = Qt::white;
  TDesenhoCelula desenho_;
  int linhas_ = 0;  // rows the view was last told about
  std::vector<int> ordem_;
};

}  // namespace conciliacao::gui
