// Log sinks that need no user interface: one that keeps the lines and their
// colours in memory (tests, headless programs that show the log later) and
// one that writes plain lines to a stream (headless runs).
#pragma once

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "log/LogSink.h"

namespace conciliacao {

class MemoryLogSink : public LogSink {
 public:
  struct Piece {
    std::string Text;
    TColor Color;
    bool operator==(const Piece&) const = default;
  };
  struct Line {
    std::vector<Piece> Pieces;
    // The pieces' texts joined.
    std::string Text() const;
  };

  void Append(const std::string& text, TColor color) override;
  void AppendLine(const std::string& text) override;
  int LineCount() const override { return static_cast<int>(lines_.size()); }
  void DeleteFirstLine() override;
  void Clear() override;
  void SetDefaultColor(TColor color) override { default_color_ = color; }
  void SetFontSize(int points) override { font_size_ = points; }
  void ConfigurePane() override { configured_ = true; }

  // Ended lines, oldest first; the line being built is not among them.
  const std::deque<Line>& Lines() const { return lines_; }
  // Text of ended line `index`; std::out_of_range when there is none.
  std::string TextAt(size_t index) const { return lines_.at(index).Text(); }
  std::vector<std::string> Texts() const;
  TColor DefaultColor() const { return default_color_; }
  int FontSize() const { return font_size_; }
  bool Configured() const { return configured_; }

 private:
  std::deque<Line> lines_;
  Line pending_;
  TColor default_color_ = 0;
  int font_size_ = 0;
  bool configured_ = false;
};

// Writes each ended line, without colours, to `out` (which must outlive the
// sink). A stream cannot take lines back, so deleting and clearing only
// change the count of lines the sink reports.
class StreamLogSink : public LogSink {
 public:
  explicit StreamLogSink(std::ostream& out) : out_(&out) {}

  void Append(const std::string& text, TColor color) override;
  void AppendLine(const std::string& text) override;
  int LineCount() const override { return count_; }
  void DeleteFirstLine() override;
  void Clear() override { count_ = 0; }
  void SetDefaultColor(TColor) override {}
  void SetFontSize(int) override {}

 private:
  std::ostream* out_;
  std::string pending_;
  int count_ = 0;
};

}  // namespace conciliacao
