/*
 * Implements both sinks: the memory sink gathers coloured pieces in a pending line that AppendLine
 * moves into its deque, and the stream sink gathers uncoloured text until a line ends, then writes
 * it.
 */
#include "log/LogSinks.h"

namespace conciliacao {

std::string MemoryLogSink::Line::Text() const {
  std::string text;
  for (const Piece& piece : Pieces) text += piece.Text;
  return text;
}

void MemoryLogSink::Append(const std::string& text, TColor color) {
  // Empty texts add no piece, so an ended line never holds an empty piece.
  if (!text.empty()) pending_.Pieces.push_back({text, color});
}

void MemoryLogSink::AppendLine(const std::string& text) {
  if (!text.empty()) pending_.Pieces.push_back({text, default_color_});
  // After Append("ab", red) and AppendLine(""), the ended line has the single red piece "ab".
  lines_.push_back(std::move(pending_));
  pending_ = {};
}

void MemoryLogSink::DeleteFirstLine() {
  if (!lines_.empty()) lines_.pop_front();
}

void MemoryLogSink::Clear() {
  lines_.clear();
  pending_ = {};
}

std::vector<std::string> MemoryLogSink::Texts() const {
  std::vector<std::string> texts;
  texts.reserve(lines_.size());
  for (const Line& line : lines_) texts.push_back(line.Text());
  return texts;
}

void StreamLogSink::Append(const std::string& text, TColor) { pending_ += text; }

void StreamLogSink::AppendLine(const std::string& text) {
  *out_ << pending_ << text << '\n';
  // Flushing each line makes a headless run's output visible as it happens.
  out_->flush();
  pending_.clear();
  ++count_;
}

void StreamLogSink::DeleteFirstLine() {
  // The line is already written; only the reported count drops.
  if (count_ > 0) --count_;
}

}  // namespace conciliacao
