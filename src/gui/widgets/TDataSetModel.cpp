/*
 * Adapts a TClientDataSet to a Qt table model: row r is the record at RecNo r+1, columns come from
 * the TColunaGrade list, and each cell is read through its column's field. linhas_ caches the
 * record count, bounds every read, and is refreshed in SetDataSet and AoNotificar. The model
 * listens to the dataset and, on each notification, resets, repaints the current row, or emits
 * CursorMudou, which also repaints the row mark in the vertical header. Edits from the view go
 * through setData, which moves the dataset cursor to the edited row before writing the field.
 */
#include "widgets/TDataSetModel.h"

#include <QDate>
#include <QFont>

#include "support/Regional.h"
#include "support/uResorceStringsPortugues.h"

namespace conciliacao::gui {

namespace {

// Integer, float and currency fields count as numeric; this sets right alignment and whether a
// column's FormatoExibicao is used, so dates and strings return false.
bool Numerico(TFieldType t) {
  switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The old current row is not known here, so every cursor change repaints the whole vertical header
// to move the row mark.
TDataSetModel::TDataSetModel(QObject* parent) : QAbstractTableModel(parent) {
  connect(this, &TDataSetModel::CursorMudou, this, [this](int) {
    if (linhas_ > 0) emit headerDataChanged(Qt::Vertical, 0, linhas_ - 1);
  });
}

TDataSetModel::~TDataSetModel() { Desconecta(); }

// ouvinte_ is -1 when no listener is registered. This runs before switching datasets and in the
// destructor, so the listener lambda, which captures this, is removed with the model.
void TDataSetModel::Desconecta() {
  if (dataset_ && ouvinte_ >= 0) dataset_->RemoveListener(ouvinte_);
  ouvinte_ = -1;
}

// The count is read inside the reset; a null or inactive dataset gives zero rows. CursorMudou
// comes after the reset so the header mark matches the new dataset.
void TDataSetModel::SetDataSet(TClientDataSet* dataset) {
  beginResetModel();
  Desconecta();
  dataset_ = dataset;
  if (dataset_) {
    ouvinte_ = dataset_->AddListener([this](TDataEvent e, TField*) { AoNotificar(e); });
  }
  linhas_ = (dataset_ && dataset_->Active()) ? dataset_->RecordCount() : 0;
  endResetModel();
  emit CursorMudou(LinhaAtual());
}

void TDataSetModel::SetColunas(std::vector<TColunaGrade> colunas) {
  beginResetModel();
  colunas_ = std::move(colunas);
  endResetModel();
}

// An empty function removes the field's entry. Entries only reach Texto's last step, after dates,
// check boxes and numeric formats have been handled.
void TDataSetModel::DefineExibicao(const std::string& campo, TExibicao exibicao) {
  beginResetModel();
  if (exibicao) exibicoes_[campo] = std::move(exibicao);
  else exibicoes_.erase(campo);
  endResetModel();
}

// Only flags() depends on this, but a dataChanged over every cell makes views ask again. The guard
// matters because with zero rows or columns index(-1, …) would be invalid.
void TDataSetModel::SetEdicaoPermitida(bool permitida) {
  edicao_permitida_ = permitida;
  if (linhas_ > 0 && !colunas_.empty())
    emit dataChanged(index(0, 0), index(linhas_ - 1, static_cast<int>(colunas_.size()) - 1));
}

void TDataSetModel::SetEstilosLinha(QColor impar, QColor par) {
  estilo_impar_ = impar;
  estilo_par_ = par;
  if (linhas_ > 0 && !colunas_.empty())
    emit dataChanged(index(0, 0), index(linhas_ - 1, static_cast<int>(colunas_.size()) - 1),
                     {Qt::BackgroundRole});
}

// ordem_[linha] gives the parity used for row stripes; rows past its end use their own index. An
// equal order skips the repaint.
void TDataSetModel::SetOrdemLinhas(std::vector<int> ordem) {
  if (ordem == ordem_) return;
  ordem_ = std::move(ordem);
  if (linhas_ > 0 && !colunas_.empty())
    emit dataChanged(index(0, 0), index(linhas_ - 1, static_cast<int>(colunas_.size()) - 1),
                     {Qt::BackgroundRole});
}

void TDataSetModel::SetDesenhoCelula(TDesenhoCelula desenho) {
  desenho_ = std::move(desenho);
  if (linhas_ > 0 && !colunas_.empty())
    emit dataChanged(index(0, 0), index(linhas_ - 1, static_cast<int>(colunas_.size()) - 1),
                     {Qt::ForegroundRole, Qt::FontRole, Qt::BackgroundRole});
}

// Example: deRecordChange with the count still 10 and RecNo 4 repaints only row 3; if an insert
// made it 11, the model resets instead. A scroll resets only when the count differs but always
// reports the cursor.
void TDataSetModel::AoNotificar(TDataEvent evento) {
  if (!dataset_) return;
  const int atuais = dataset_->Active() ? dataset_->RecordCount() : 0;
  switch (evento) {
    case TDataEvent::deDataSetChange:
    case TDataEvent::deLayoutChange:
      beginResetModel();
      linhas_ = atuais;
      endResetModel();
      emit CursorMudou(LinhaAtual());
      return;
    case TDataEvent::deRecordChange:
    case TDataEvent::deUpdateState:
      if (atuais != linhas_) {
        beginResetModel();
        linhas_ = atuais;
        endResetModel();
        emit CursorMudou(LinhaAtual());
      } else if (const int linha = LinhaAtual(); linha >= 0 && !colunas_.empty()) {
        emit dataChanged(index(linha, 0), index(linha, static_cast<int>(colunas_.size()) - 1));
      }
      return;
    case TDataEvent::deDataSetScroll:
      if (atuais != linhas_) {
        beginResetModel();
        linhas_ = atuais;
        endResetModel();
      }
      emit CursorMudou(LinhaAtual());
      return;
  }
}

TField* TDataSetModel::CampoDaColuna(int coluna) const {
  if (!dataset_ || coluna < 0 || coluna >= static_cast<int>(colunas_.size())) return nullptr;
  return dataset_->FindField(colunas_[coluna].Campo);
}

// Returns a null Variant when the column has no field in the dataset or the row is outside the
// cached count.
Variant TDataSetModel::Valor(int linha, int coluna) const {
  TField* campo = CampoDaColuna(coluna);
  if (!campo || linha < 0 || linha >= linhas_) return Variant();
  return dataset_->ValueAt(linha, campo->Index());
}

// Text is chosen in order: null gives empty text; Data columns use DateToStr; check boxes use the
// true/false texts from the control-text table; numeric fields with FormatoExibicao use
// FormatFloat; anything else uses the dataset's display text, passed through the field's
// DefineExibicao function if one is set.
QString TDataSetModel::Texto(int linha, int coluna) const {
  TField* campo = CampoDaColuna(coluna);
  if (!campo || linha < 0 || linha >= linhas_) return QString();
  const TColunaGrade& col = colunas_[coluna];
  const Variant v = dataset_->ValueAt(linha, campo->Index());
  if (v.IsNull()) return QString();
  switch (col.Editor) {
    case TTipoEditor::Data:
      return QString::fromStdString(DateToStr(v.AsDateTime()));
    case TTipoEditor::CaixaMarcar:
      return QString::fromStdString(TextoControle(v.AsBoolean() ? TextoEntrada::LogicoVerdadeiro
                                                                 : TextoEntrada::LogicoFalso));
    default:
      break;
  }
  if (!col.FormatoExibicao.empty() && Numerico(campo->DataType()))
    return QString::fromStdString(FormatFloat(col.FormatoExibicao, v.AsFloat()));
  const std::string texto = dataset_->DisplayTextAt(linha, campo->Index());
  const auto exibicao = exibicoes_.find(col.Campo);
  return QString::fromStdString(exibicao != exibicoes_.end() ? exibicao->second(texto) : texto);
}

// RecNo is 1-based, so row 0 is RecNo 1. Skipping SetRecNo when the cursor is already there avoids
// a needless scroll notification.
void TDataSetModel::MoveCursor(int linha) {
  if (!dataset_ || !dataset_->Active() || linha < 0 || linha >= linhas_) return;
  if (dataset_->RecNo() == linha + 1) return;
  dataset_->SetRecNo(linha + 1);
}

// Gives -1 with no dataset, an inactive or empty one, or a RecNo outside the cached rows.
int TDataSetModel::LinhaAtual() const {
  if (!dataset_ || !dataset_->Active() || linhas_ == 0) return -1;
  const int r = dataset_->RecNo() - 1;
  return (r >= 0 && r < linhas_) ? r : -1;
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : linhas_;
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(colunas_.size());
}

// Check-box columns show no text, only a check state. ListaFiguras columns show the Descricao of
// the entry whose Valor matches the field's text, and fall back to Texto when none matches.
QVariant TDataSetModel::data(const QModelIndex& idx, int role) const {
  if (!idx.isValid() || idx.row() >= linhas_ || idx.column() >= columnCount()) return QVariant();
  const int linha = idx.row();
  const int coluna = idx.column();
  const TColunaGrade& col = colunas_[coluna];
  switch (role) {
    case Qt::DisplayRole:
      if (col.Editor == TTipoEditor::CaixaMarcar) return QVariant();
      if (col.Editor == TTipoEditor::ListaFiguras) {
        const std::string chave = Valor(linha, coluna).AsString();
        for (const auto& f : col.Figuras)
          if (f.Valor == chave) return QString::fromStdString(f.Descricao);
      }
      return Texto(linha, coluna);
    // Calculadora columns hand the editor a double, check boxes a bool, and other columns the same
    // formatted text that is displayed.
    case Qt::EditRole: {
      const Variant v = Valor(linha, coluna);
      if (v.IsNull()) return QVariant();
      if (col.Editor == TTipoEditor::CaixaMarcar) return v.AsBoolean();
      if (col.Editor == TTipoEditor::Calculadora) return v.AsFloat();
      return Texto(linha, coluna);
    }
    case Qt::CheckStateRole:
      if (col.Editor != TTipoEditor::CaixaMarcar) return QVariant();
      {
        const Variant v = Valor(linha, coluna);
        return (!v.IsNull() && v.AsBoolean()) ? Qt::Checked : Qt::Unchecked;
      }
    case Qt::DecorationRole:
      if (col.Editor == TTipoEditor::ListaFiguras) {
        const std::string chave = Valor(linha, coluna).AsString();
        for (const auto& f : col.Figuras)
          if (f.Valor == chave) return f.Figura;
      }
      return QVariant();
    case Qt::TextAlignmentRole: {
      TField* campo = CampoDaColuna(coluna);
      if (col.Editor == TTipoEditor::CaixaMarcar) return int(Qt::AlignCenter);
      if (campo && Numerico(campo->DataType()))
        return int(Qt::AlignRight | Qt::AlignVCenter);
      return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    // desenho_ runs once for each of these three roles, so it must give the same style each time.
    // Example: ordem_ {2,0,1}, row 2 gives order 1, which is odd, so the background is
    // estilo_impar_.
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
    case Qt::FontRole: {
      TEstiloCelula estilo;
      if (desenho_) desenho_(linha, coluna, estilo);
      if (role == Qt::BackgroundRole) {
        if (estilo.CorFundo.isValid()) return estilo.CorFundo;
        const int ordem = linha < static_cast<int>(ordem_.size()) ? ordem_[linha] : linha;
        return (ordem % 2 == 0) ? estilo_par_ : estilo_impar_;
      }
      if (role == Qt::ForegroundRole)
        return estilo.CorFonte.isValid() ? QVariant(estilo.CorFonte) : QVariant();
      if (estilo.Negrito) {
        QFont f;
        f.setBold(true);
        return f;
      }
      return QVariant();
    }
    default:
      return QVariant();
  }
}

// The vertical header shows text only on the current row.
QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    // The row indicator: a mark on the current row, no numbers.
    if (role == Qt::DisplayRole)
      return (section == LinhaAtual()) ? QVariant(QString::fromUtf8("\u25B8")) : QVariant(QString());
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return QVariant();
  }
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
    return QAbstractTableModel::headerData(section, orientation, role);
  // The title comes from Titulo, then the field's DisplayLabel, then the raw field name.
  if (role == Qt::DisplayRole) {
    const TColunaGrade& col = colunas_[section];
    if (!col.Titulo.empty()) return QString::fromStdString(col.Titulo);
    if (TField* campo = CampoDaColuna(section)) return QString::fromStdString(campo->DisplayLabel);
    return QString::fromStdString(col.Campo);
  }
  return QVariant();
}

// A cell is writable only when editing is allowed on the model and the column is Editavel;
// check-box columns become checkable rather than editable, so their edits arrive as
// CheckStateRole.
Qt::ItemFlags TDataSetModel::flags(const QModelIndex& idx) const {
  if (!idx.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const TColunaGrade& col = colunas_[idx.column()];
  if (edicao_permitida_ && col.Editavel) {
    if (col.Editor == TTipoEditor::CaixaMarcar) f |= Qt::ItemIsUserCheckable;
    else f |= Qt::ItemIsEditable;
  }
  return f;
}

bool TDataSetModel::setData(const QModelIndex& idx, const QVariant& value, int role) {
  if (!idx.isValid() || !(flags(idx) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) return false;
  TField* campo = CampoDaColuna(idx.column());
  if (!campo) return false;
  const TColunaGrade& col = colunas_[idx.column()];
  Variant novo;
  // A QDate goes through EncodeDate, a null value clears the field, and text is stored as a
  // string. Any other role is refused.
  if (role == Qt::CheckStateRole && col.Editor == TTipoEditor::CaixaMarcar) {
    novo = Variant(value.toInt() == Qt::Checked);
  } else if (role == Qt::EditRole) {
    if (value.isNull()) novo = Variant();
    else if (value.typeId() == QMetaType::QDate) {
      const QDate d = value.toDate();
      novo = Variant::FromDate(EncodeDate(d.year(), d.month(), d.day()));
    } else if (col.Editor == TTipoEditor::Calculadora) novo = Variant(value.toDouble());
    else novo = Variant(value.toString().toStdString());
  } else {
    return false;
  }
  // SetValue writes the current record, so the cursor must reach the edited row first. If the
  // dataset is already editing or inserting, Edit and Post are left to the code that began it; on
  // an exception this call's own Edit is cancelled and the exception passed on.
  MoveCursor(idx.row());
  const bool ja_editando = dataset_->State() != TDataSetState::dsBrowse;
  if (!ja_editando) dataset_->Edit();
  try {
    campo->SetValue(novo);
    if (!ja_editando) dataset_->Post();
  } catch (...) {
    if (!ja_editando) dataset_->Cancel();
    throw;
  }
  emit dataChanged(idx, idx);
  return true;
}

}  // namespace conciliacao::gui
