// The operation log: framed, fixed-width text lines written to a pane (through
// a LogSink) and to an in-memory copy of the lines that Inserir can save as a
// dated text file.
//
// A framed line is W + 1 characters (W = MaxLargura, 80): "|" at both ends,
// padded with spaces. Lengths count characters, not bytes. Padding never cuts
// a text: a text longer than the room makes the line longer. The pane and the
// copy keep about the last MaxAltura (100) lines: the plain and coloured
// message lines trim both to that count before adding their own line; the
// other shapes only add.
//
// Single-threaded: every call comes from the user-interface thread. The sink
// is referenced, not owned, and must outlive the log.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "log/LogSink.h"
#include "support/Regional.h"

namespace conciliacao {

// Colours of the message prefixes (00BBGGRR).
inline constexpr TColor kCorAtencao = 0x4080FF;  // orange: red 255, green 128, blue 64
inline constexpr TColor kCorErro = 0x0000FF;     // red
inline constexpr TColor kCorOk = 0x008000;       // green
// The log's default text colour. It stands for the desktop-background system
// colour, which on current desktops is black; black also reads well on the
// pane's white background.
inline constexpr TColor kCorDesktop = 0x000000;

// The line copy: the text of the log file, oldest line first.
using TLinhasLog = std::deque<std::string>;

// Writes the message lines (plain, underlined, centred, coloured). Owned by
// the log; its settings are copied from the log when the log creates it, so
// a later change of the log's CorPadrao does not reach it.
class TTexto {
 public:
  // REQUIRES: RichEdit and LtLog outlive this object.
  TTexto(LogSink& RichEdit, TColor CorPadrao, int MaxLargura, int MaxAltura, TLinhasLog& LtLog);

  // One line of coloured pieces: "|" + t0 + " " + ... + tn + " " padded to
  // W characters, then "|". Each text ti is shown in colours[i]; the frame
  // and padding in the default colour. Trims first.
  // REQUIRES: colours.size() >= textos.size() (std::invalid_argument otherwise).
  void Colorido(const std::vector<std::string>& textos, const std::vector<TColor>& cores);

  // "|" + v + spaces + "|". Trims first.
  void SetSimples(const std::string& v);
  // The framed text and a framed row of "-" as long as the text.
  void SetSublinhado(const std::string& v);
  // The text centred in W - 1 columns (half the room on the left, rounded
  // half to even), framed.
  void SetCentralizado(const std::string& v);
  // Coloured lines with a 9-character prefix: "Atenção: " in orange,
  // "Erro   : " in red, "Ok     : " + v + " com sucesso" in green.
  void SetAtencao(const std::string& v);
  void SetErro(const std::string& v);
  void SetOk(const std::string& v);

  // The same operations under their property names (Log->Texto().Ok("Conectado")).
  void Simples(const std::string& v) { SetSimples(v); }
  void Sublinhado(const std::string& v) { SetSublinhado(v); }
  void Centralizado(const std::string& v) { SetCentralizado(v); }
  void Atencao(const std::string& v) { SetAtencao(v); }
  void Erro(const std::string& v) { SetErro(v); }
  void Ok(const std::string& v) { SetOk(v); }

 private:
  void LimitaLinhas();
  void Ambos(const std::string& line);

  LogSink* FRichEdit;
  int FMaxAltura;
  int FMaxLargura;
  TLinhasLog* FLtLog;
  TColor FCorPadrao;
};

class TLog {
 public:
  // Configures the pane (fixed-pitch bold font, read-only, both scroll bars),
  // sets its colour to CorPadrao and its font size to 11, and creates the
  // line writer.
  // REQUIRES: RichEdit outlives the log.
  explicit TLog(LogSink& RichEdit);
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;
  ~TLog();

  // Saves the line copy to <folder>/Logs/ddmmyyyyhhnnss.txt, the folder being
  // LocaisDoPrograma().PastaLogs (beside the program, or the user's data
  // folder when the program's folder cannot be written), creating the
  // folders when missing, and returns the file's full name.
  // One line per entry ended by CR LF, in Windows-1252, no byte-order mark;
  // a file of the same name is replaced. Raises std::runtime_error when the
  // file cannot be written; the line copy is unchanged either way.
  std::string Inserir();
  // Same, under `pastaAplicacao` (ending in a separator or not) and with the
  // name taken from `momento`.
  std::string Inserir(const std::string& pastaAplicacao, TDateTime momento);

  // Empties the pane and the line copy.
  void Clear();
  // Empty line, rule, the title centred, optionally the waiting notice
  // centred, rule.
  void Cabecalho(const std::string& Texto, bool MsgAguarde);
  // Frame rule: "+" + 79 "-" + "+" in the pane, "|" corners in the copy.
  void Linha();
  // "|" + 79 spaces + "|".
  void Espaco();
  // An empty line.
  void Branco();
  // "|Número de registros: 0037 - Tempo gasto: 00:01:05" padded and framed,
  // then a rule and an empty line. The count is zero-filled to 4 digits and
  // never cut; Tempo is a fraction of a day shown as hh:mm:ss.
  void Rodape(int NumeroRegistros, TDateTime Tempo);
  // "Número de registros: " + n, unframed.
  void SetNumeroRegistros(int n);

  int MaxLargura() const { return FMaxLargura; }
  void SetMaxLargura(int value) { FMaxLargura = value; }
  int MaxAltura() const { return FMaxAltura; }
  void SetMaxAltura(int value) { FMaxAltura = value; }
  TColor CorPadrao() const { return FCorPadrao; }
  void SetCorPadrao(TColor value);
  int FontSize() const { return FFontSize; }
  void SetFontSize(int value);

  TTexto& Texto() { return *FTexto; }
  // The line copy, oldest first.
  const TLinhasLog& LtLog() const { return FLtLog; }

 private:
  void Ambos(const std::string& line);

  LogSink* FRichEdit;
  TLinhasLog FLtLog;
  int FMaxAltura = 100;
  int FMaxLargura = 80;
  TColor FCorPadrao = kCorDesktop;
  int FFontSize = 11;
  std::unique_ptr<TTexto> FTexto;
};

// The application's log: created by the main window when it is created and
// destroyed when it closes; null before and after. Whoever sets it owns the
// object it points to.
extern TLog* Log;

// Write to the application's log when there is one and do nothing otherwise,
// for code that may run before the main window exists or after it closed
// (headless tools, the server).
void LogSimples(const std::string& text);
void LogAtencao(const std::string& text);
void LogErro(const std::string& text);
void LogOk(const std::string& text);
void LogLinha();

}  // namespace conciliacao
