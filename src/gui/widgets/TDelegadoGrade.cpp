/*
 * Supplies the data grid's cell editors and the look of its selected cells. createEditor picks a
 * widget from the column's TTipoEditor, setEditorData loads it with the value TDataSetModel::Valor
 * reads from the dataset, and setModelData turns the widget's content back into a QVariant for the
 * model's setData. TEditorData keeps its own empty flag, because a QDateEdit always holds some
 * date. initStyleOption redraws selected cells on CorRealce while keeping the text colour the
 * model gives.
 */
#include "widgets/TDelegadoGrade.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QToolTip>

#include "support/Regional.h"
#include "support/uResorceStringsPortugues.h"
#include "widgets/TDataSetModel.h"

namespace conciliacao::gui {

namespace {
// The date field shows this when it holds no date.
const QDate kSemData(1752, 9, 14);
}  // namespace

TEditorData::TEditorData(QWidget* parent) : QWidget(parent) {
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(1);
  campo_ = new QDateEdit(this);
  campo_->setDisplayFormat("dd/MM/yyyy");
  campo_->setCalendarPopup(true);
  // With the minimum set to kSemData and a special value text of one space, QDateEdit shows a
  // blank field whenever the date equals kSemData.
  campo_->setMinimumDate(kSemData);
  campo_->setSpecialValueText(" ");
  hoje_ = new QToolButton(this);
  hoje_->setText(QString::fromStdString(TextoControle(TextoEntrada::DataHoje)));
  apagar_ = new QToolButton(this);
  apagar_->setText(QString::fromStdString(TextoControle(TextoEntrada::DataApagar)));
  h->addWidget(campo_, 1);
  h->addWidget(hoje_);
  h->addWidget(apagar_);
  setFocusProxy(campo_);
  connect(hoje_, &QToolButton::clicked, this, [this] { DefineData(QDate::currentDate()); });
  connect(apagar_, &QToolButton::clicked, this, [this] { DefineData(QDate()); });
  // Keeps vazio_ in step with what the field shows: choosing any other date clears it, and
  // stepping down to kSemData sets it.
  connect(campo_, &QDateEdit::dateChanged, this, [this](const QDate& d) { vazio_ = (d == kSemData); });
}

// An invalid date stores kSemData, so the field shows blank and Data() returns an invalid date.
void TEditorData::DefineData(const QDate& data) {
  vazio_ = !data.isValid();
  campo_->setDate(vazio_ ? kSemData : data);
}

QDate TEditorData::Data() const { return vazio_ ? QDate() : campo_->date(); }

TDelegadoGrade::TDelegadoGrade(TDataSetModel* modelo, QObject* parent)
    : QStyledItemDelegate(parent), modelo_(modelo) {}

QColor TDelegadoGrade::CorRealce() { return QColor(255, 226, 150); }

void TDelegadoGrade::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // Unselected cells keep the default drawing.
  if (!(option->state & QStyle::State_Selected)) return;
  // Drawn as an unselected cell on the highlight: the style's selection
  // colours (white on dark blue) would hide the text colour.
  option->state &= ~QStyle::State_Selected;
  option->backgroundBrush = CorRealce();
  const QVariant cor = index.data(Qt::ForegroundRole);
  // Falls back to black when the model gives no foreground colour for the cell.
  const QColor texto = cor.isValid() ? cor.value<QColor>() : QColor(Qt::black);
  option->palette.setColor(QPalette::Text, texto);
}

QWidget* TDelegadoGrade::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  const auto& colunas = modelo_->Colunas();
  // Columns past the column descriptions get Qt's default editor.
  if (index.column() >= static_cast<int>(colunas.size()))
    return QStyledItemDelegate::createEditor(parent, option, index);
  const TColunaGrade& col = colunas[index.column()];
  switch (col.Editor) {
    case TTipoEditor::Data:
      return new TEditorData(parent);
    case TTipoEditor::ListaFiguras: {
      // Each item's data is the field text Valor, which setEditorData searches for and
      // setModelData writes back.
      auto* lista = new QComboBox(parent);
      for (const auto& f : col.Figuras)
        lista->addItem(f.Figura, QString::fromStdString(f.Descricao), QString::fromStdString(f.Valor));
      return lista;
    }
    case TTipoEditor::CaixaMarcar:
      // Returning null gives the view no editor for check-box columns.
      return nullptr;
    case TTipoEditor::Calculadora: {
      auto* e = new QLineEdit(parent);
      e->setAlignment(Qt::AlignRight);
      return e;
    }
    case TTipoEditor::Texto:
      break;
  }
  return new QLineEdit(parent);
}

void TDelegadoGrade::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const Variant v = modelo_->Valor(index.row(), index.column());
  if (auto* data = dynamic_cast<TEditorData*>(editor)) {
    if (v.IsNull()) {
      data->DefineData(QDate());
    } else {
      int a = 0, m = 0, d = 0;
      // Splits the dataset's date value into year, month and day for QDate.
      DecodeDate(v.AsDateTime(), a, m, d);
      data->DefineData(QDate(a, m, d));
    }
  } else if (auto* lista = qobject_cast<QComboBox*>(editor)) {
    // findData returns -1 for a value that no picture has, so the list then shows no current item.
    lista->setCurrentIndex(lista->findData(QString::fromStdString(v.AsString())));
  } else if (auto* linha = qobject_cast<QLineEdit*>(editor)) {
    // Amounts are edited without thousands separators.
    TField* campo = modelo_->CampoDaColuna(index.column());
    // Float and currency fields go through FloatToStr, so the text is a plain number rather than
    // the column's display format.
    const bool numero = campo && (campo->DataType() == TFieldType::ftFloat ||
                                  campo->DataType() == TFieldType::ftCurrency);
    linha->setText(v.IsNull() ? QString()
                              : QString::fromStdString(numero ? FloatToStr(v.AsFloat()) : v.AsString()));
  }
}

void TDelegadoGrade::setModelData(QWidget* editor, QAbstractItemModel* model,
                                  const QModelIndex& index) const {
  const TColunaGrade& col = modelo_->Colunas()[index.column()];
  if (auto* data = dynamic_cast<TEditorData*>(editor)) {
    model->setData(index, data->Data().isValid() ? QVariant(data->Data()) : QVariant());
  } else if (auto* lista = qobject_cast<QComboBox*>(editor)) {
    model->setData(index, lista->currentData());
  } else if (auto* linha = qobject_cast<QLineEdit*>(editor)) {
    const QString texto = linha->text().trimmed();
    // Amounts are parsed here, while other line edits pass their trimmed text through unchanged.
    if (col.Editor == TTipoEditor::Calculadora) {
      if (texto.isEmpty()) {
        // A cleared amount is stored as null, not as zero.
        model->setData(index, QVariant());
        return;
      }
      std::string limpo = texto.toStdString();
      // Dots are taken as thousands separators and dropped, so "1.234,50" reaches TryStrToFloat as
      // "1234,50".
      std::erase(limpo, '.');
      const auto valor = TryStrToFloat(limpo);
      // Returning without setData leaves the model's old value in place; the tooltip is placed
      // just below the line edit.
      if (!valor) {
        // Keep the old value and say why, as the control's own text.
        QToolTip::showText(linha->mapToGlobal(QPoint(0, linha->height())),
                           QString::fromStdString(TextoControle(TextoEntrada::DlgValorInvalido)),
                           linha);
        return;
      }
      model->setData(index, *valor);
      return;
    }
    model->setData(index, texto);
  }
}

}  // namespace conciliacao::gui
