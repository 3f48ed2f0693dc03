/*
 * Shows the program's log as a read-only, non-wrapping text pane in bold Courier New, where each
 * piece of text can carry its own colour. Every write goes through Insere, which appends at the
 * end of the document and keeps the view at the bottom only if it was already there. Colours
 * arrive as TColor values packed with red in the low byte; CorDeTColor converts them to QColor and
 * TColorDeCor converts back. LineCount, DeleteFirstLine and Linhas count only finished lines,
 * those followed by a line break.
 */
#include "ui/TPainelLog.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace conciliacao::gui {

QColor CorDeTColor(TColor cor) {
  // Red is the low byte and blue the third, so 0x0000FF is pure red and 0xFF0000 pure blue; any
  // bits above the third byte are ignored.
  return QColor(static_cast<int>(cor & 0xFF), static_cast<int>((cor >> 8) & 0xFF),
                static_cast<int>((cor >> 16) & 0xFF));
}

TColor TColorDeCor(const QColor& cor) {
  return static_cast<TColor>(cor.red()) | (static_cast<TColor>(cor.green()) << 8) |
         (static_cast<TColor>(cor.blue()) << 16);
}

TPainelLog::TPainelLog(QWidget* parent) : QTextEdit(parent), cor_padrao_(Qt::black) {
  setObjectName("reLog");
  setAcceptRichText(false);
  setUndoRedoEnabled(false);
  setLineWrapMode(QTextEdit::NoWrap);
  ConfigurePane();
}

void TPainelLog::ConfigurePane() {
  setReadOnly(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Keep the selection visible when the pane loses focus.
  QPalette p = palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText,
             p.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(p);
  QFont f = font();
  f.setFamily("Courier New");
  f.setBold(true);
  setFont(f);
  document()->setDefaultFont(f);
}

void TPainelLog::Insere(const QString& texto, const QColor& cor) {
  QScrollBar* barra = verticalScrollBar();
  // Read before inserting, so a pane the operator has scrolled up to read older lines is left
  // where it is.
  const bool no_fim = barra->value() == barra->maximum();
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  QTextCharFormat fmt;
  fmt.setForeground(cor);
  fmt.setFont(font());
  // Line breaks of either form end the current block.
  QString resto = texto;
  resto.replace("\r\n", "\n");
  resto.replace('\r', '\n');
  // Split gives one part more than there are breaks: "a\nb\n" yields a, b and an empty part, so
  // two new blocks are made and the last stays empty for the next write.
  const QStringList partes = resto.split('\n');
  for (int i = 0; i < partes.size(); ++i) {
    if (i > 0) c.insertBlock();
    if (!partes[i].isEmpty()) c.insertText(partes[i], fmt);
  }
  if (no_fim) barra->setValue(barra->maximum());
}

void TPainelLog::Append(const std::string& text, TColor color) {
  Insere(QString::fromStdString(text), CorDeTColor(color));
}

void TPainelLog::AppendLine(const std::string& text) {
  Insere(QString::fromStdString(text) + '\n', cor_padrao_);
}

// The document always holds one block more than the finished lines: after AppendLine("x") it holds
// "x" and the empty block for the next write, so the count is 1.
int TPainelLog::LineCount() const { return document()->blockCount() - 1; }

void TPainelLog::DeleteFirstLine() {
  if (LineCount() <= 0) return;
  QTextCursor c(document());
  c.movePosition(QTextCursor::Start);
  // Selecting from the start to the start of the second block takes the first line together with
  // its break, so the next line moves up whole.
  c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
  c.removeSelectedText();
}

void TPainelLog::Clear() { clear(); }

void TPainelLog::SetDefaultColor(TColor color) {
  cor_padrao_ = CorDeTColor(color);
  setTextColor(cor_padrao_);
}

void TPainelLog::SetFontSize(int points) {
  QFont f = font();
  f.setPointSize(points);
  setFont(f);
  document()->setDefaultFont(f);
}

void TPainelLog::ProcessPendingPaint() {
  // Repaint during long work; the operator's clicks and keys wait, so no
  // handler can start half-way through the one that is logging.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QStringList TPainelLog::Linhas() const {
  QStringList linhas;
  const int n = LineCount();
  QTextBlock b = document()->begin();
  for (int i = 0; i < n && b.isValid(); ++i, b = b.next()) linhas << b.text();
  return linhas;
}

// Searches the fragments of block `linha` for the one covering `coluna`, with columns counted from
// the start of the line; a column past the text, or a line that does not exist, gives an invalid
// colour.
QColor TPainelLog::CorEm(int linha, int coluna) const {
  QTextBlock b = document()->findBlockByNumber(linha);
  if (!b.isValid()) return QColor();
  for (auto it = b.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    const int ini = f.position() - b.position();
    if (coluna >= ini && coluna < ini + f.length()) return f.charFormat().foreground().color();
  }
  return QColor();
}

}  // namespace conciliacao::gui
