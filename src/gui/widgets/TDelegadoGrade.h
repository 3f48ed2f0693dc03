// The cell editors of the data grid, chosen by the column's editor kind:
// text, date (with "today" and "clear" buttons), amount (regional number),
// picture list. Check boxes need no editor: the view toggles them.
#pragma once

#include <QStyledItemDelegate>
#include <QWidget>

class QDateEdit;
class QToolButton;

namespace conciliacao::gui {

class TDataSetModel;

// The date editor: a date field with a calendar and two buttons whose texts
// come from the control-text table. Clearing leaves no date (null).
class TEditorData : public QWidget {
 public:
  explicit TEditorData(QWidget* parent = nullptr);
  void DefineData(const QDate& data);  // an invalid date = none
  QDate Data() const;                  // invalid when cleared
  QDateEdit* Campo() const { return campo_; }
  QToolButton* BotaoHoje() const { return hoje_; }
  QToolButton* BotaoApagar() const { return apagar_; }

 private:
  QDateEdit* campo_;
  QToolButton* hoje_;
  QToolButton* apagar_;
  bool vazio_ = false;
};

class TDelegadoGrade : public QStyledItemDelegate {
 public:
  TDelegadoGrade(TDataSetModel* modelo, QObject* parent);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;

  // The selected lines' background: light, so the line's own text colour
  // (its state) stays readable on the current line.
  static QColor CorRealce();

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  TDataSetModel* modelo_;
};

}  // namespace conciliacao::gui
