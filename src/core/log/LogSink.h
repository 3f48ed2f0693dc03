// Where the operation log's lines go. The desktop client shows them in a
// rich-text pane; tests keep them in memory.
//
// Colours are 00BBGGRR values (red in the low byte), as the log uses them.
#pragma once

#include <cstdint>
#include <string>

namespace conciliacao {

using TColor = uint32_t;

class LogSink {
 public:
  virtual ~LogSink() = default;

  // Appends `text` at the end of the pane in `color`, without a line break.
  virtual void Append(const std::string& text, TColor color) = 0;
  // Appends a whole line (text and line break) in the pane's default colour.
  virtual void AppendLine(const std::string& text) = 0;
  // Lines the pane holds now (a line being built counts once it is ended).
  virtual int LineCount() const = 0;
  virtual void DeleteFirstLine() = 0;
  virtual void Clear() = 0;
  virtual void SetDefaultColor(TColor color) = 0;
  virtual void SetFontSize(int points) = 0;
  // Lets the pane repaint during long work without letting the operator's
  // input re-enter a handler; a no-op outside the desktop client.
  virtual void ProcessPendingPaint() {}
  // Called once by the log that writes here: a pane shows a fixed-pitch bold
  // font ("Courier New"), both scroll bars always, keeps its selection
  // visible without focus, and is read-only. Nothing to do for other sinks.
  virtual void ConfigurePane() {}
};

}  // namespace conciliacao
