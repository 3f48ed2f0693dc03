// The operation log's pane: a read-only rich-text box in which the log writes
// framed, coloured lines. It is the log's sink in the desktop client.
//
// A line is a text block; the last block is always the line being built, so
// the pane holds LineCount() ended lines plus that one.
#pragma once

#include <QTextEdit>

#include "log/LogSink.h"

namespace conciliacao::gui {

// 00BBGGRR (red in the low byte) to a Qt colour and back.
QColor CorDeTColor(TColor cor);
TColor TColorDeCor(const QColor& cor);

class TPainelLog : public QTextEdit, public LogSink {
 public:
  explicit TPainelLog(QWidget* parent = nullptr);

  void Append(const std::string& text, TColor color) override;
  void AppendLine(const std::string& text) override;
  int LineCount() const override;
  void DeleteFirstLine() override;
  void Clear() override;
  void SetDefaultColor(TColor color) override;
  void SetFontSize(int points) override;
  void ProcessPendingPaint() override;
  // The pane's look for the log: fixed-pitch bold font, both scroll bars
  // always, selection kept visible, read-only. Also done at construction.
  void ConfigurePane();

  // The ended lines, without colours (for tests and for copying).
  QStringList Linhas() const;
  // The colour of the character at `coluna` of ended line `linha`.
  QColor CorEm(int linha, int coluna) const;

 private:
  void Insere(const QString& texto, const QColor& cor);
  QColor cor_padrao_;
};

}  // namespace conciliacao::gui
